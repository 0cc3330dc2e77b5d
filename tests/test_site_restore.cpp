// Ctrl+Z of a removal on the embedded SQLite catalogue: the very row comes
// back from UsersMHistory, and nothing else is written (SiteRestoreCases.h).
#include "SiteRestoreCases.h"

class TestSiteRestore : public QObject
{
    Q_OBJECT

private slots:
    void restoresTheVeryRow();
};

void TestSiteRestore::restoresTheVeryRow()
{
    SqliteCatalogue catalogue;
    SiteRestoreCases::run(catalogue);
}

QTEST_MAIN(TestSiteRestore)
#include "test_site_restore.moc"
