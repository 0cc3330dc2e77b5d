// Ctrl+Z of a removal on PostgreSQL, through both drivers, as the program's
// login: UsersM_Restore brings back the very row from UsersMHistory, which
// the login cannot read, and writes nothing else (SiteRestoreCases.h).
#include "IntegrationSupport.h"
#include "SiteRestoreCases.h"

using namespace Integration;

class TestPgSiteRestore : public QObject
{
    Q_OBJECT

private slots:
    void restoresTheVeryRow_data();
    void restoresTheVeryRow();
};

void TestPgSiteRestore::restoresTheVeryRow_data()
{
    addDriverColumn();
    for (const QString& driver : drivers())
        QTest::newRow(qPrintable(driver)) << driver;
}

void TestPgSiteRestore::restoresTheVeryRow()
{
    QFETCH(QString, driver);
    PostgresCatalogue catalogue(PostgresCatalogue::kindOf(driver));
    SiteRestoreCases::run(catalogue);
}

QTEST_MAIN(TestPgSiteRestore)
#include "test_pg_site_restore.moc"
