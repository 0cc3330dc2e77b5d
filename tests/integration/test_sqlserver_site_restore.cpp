// Ctrl+Z of a removal on SQL Server, as the program's login: the procedure
// UsersM_Restore brings back the very row from UsersMHistory, which the
// login cannot read, and writes nothing else (SiteRestoreCases.h).
#include "SiteRestoreCases.h"
#include "SqlServerCatalogue.h"

class TestSqlServerSiteRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void restoresTheVeryRow();
};

void TestSqlServerSiteRestore::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestSqlServerSiteRestore::restoresTheVeryRow()
{
    SqlServerCatalogue catalogue;
    SiteRestoreCases::run(catalogue);
}

QTEST_MAIN(TestSqlServerSiteRestore)
#include "test_sqlserver_site_restore.moc"
