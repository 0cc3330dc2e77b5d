// Ctrl+Z of a removal on PostgreSQL, through both drivers, as the program's
// login: UsersM_Restore brings back the very row from UsersMHistory, which
// the login cannot read, and writes nothing else (SiteRestoreCases.h).
#include "IntegrationSupport.h"
#include "ServiceProcess.h"
#include "SiteRestoreCases.h"

using namespace Integration;

class TestPgSiteRestore : public QObject
{
    Q_OBJECT

private slots:
    void restoresTheVeryRow_data();
    void restoresTheVeryRow();
    void editRemoveRestoreThroughTheService();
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

// The list's corrections, removals and Ctrl+Z through the catalogue service.
// The store is made before the connection opens, as the list's controls make
// it, so it speaks SQLite's words for the restore: the service runs its
// server's own. Rows of another machine are out of reach whatever is sent.
void TestPgSiteRestore::editRemoveRestoreThroughTheService()
{
    using namespace SiteRestoreCases;
    PostgresCatalogue catalogue(PostgresCatalogue::Kind::Native);
    addRow(catalogue, "M", "新浪", "www.sina.com.cn", 5);
    addRow(catalogue, "N", "网易", "www.163.com", 3);
    const qlonglong sina = idOf(catalogue, "M", "www.sina.com.cn");
    const qlonglong other = idOf(catalogue, "N", "www.163.com");
    const QString otherRow = rowOf(catalogue, other);

    ServiceProcess service(catalogue.deploymentValue());
    QVERIFY2(service.start(), qPrintable(service.output()));
    TADOConnection connection(service.programSettings(QStringLiteral("M")));
    installDialect(connection);
    TADOQuery query(connection, QStringLiteral("SiteListQuery"));
    SiteListStore store(query, connection.settings().server);

    Site before;
    before.id = sina;
    before.name = QStringLiteral("新浪");
    before.address = QStringLiteral("www.sina.com.cn");
    before.trade = QStringLiteral("门户");
    Site wanted = before;
    wanted.name = QStringLiteral("新浪网");
    store.edit(QStringLiteral("M"), before, wanted);
    QCOMPARE(catalogue.scalar("select UserNetName from UsersM where UsersMID = ?", {sina}).toString(), QString("新浪网"));
    const QString editedRow = rowOf(catalogue, sina);

    store.remove(QStringLiteral("M"), {wanted});
    QCOMPARE(rowOf(catalogue, sina), QString());
    QCOMPARE(connection.server(), ServerKind::Postgresql);
    QCOMPARE(store.restore(QStringLiteral("M"), {wanted}).size(), 1);
    QCOMPARE(rowOf(catalogue, sina), editedRow);

    // Naming the other machine changes nothing of its list.
    Site theirs;
    theirs.id = other;
    theirs.address = QStringLiteral("www.163.com");
    store.remove(QStringLiteral("N"), {theirs});
    QCOMPARE(rowOf(catalogue, other), otherRow);
}

QTEST_MAIN(TestPgSiteRestore)
#include "test_pg_site_restore.moc"
