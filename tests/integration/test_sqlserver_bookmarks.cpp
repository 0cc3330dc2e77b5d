// The bookmark import and export through the real main window on the SQL
// Server test catalogue, through the program's own path (QODBC, FreeTDS), on
// a Latin-1 and on a code-page-936 server: a file of bookmarks with
// duplicates, catalogue matches and page titles over the name column; a
// gb2312-declared file with what cannot be stored, written as its preview
// says; the list exported and imported again, which adds nothing; the
// list's columns as wide as the import takes them.
#include "IntegrationSupport.h"
#include "SqlServerCatalogue.h"

#include "ColumnWidths.h"
#include "ImportOnServer.h"

#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace Integration;
using namespace BookmarkSamples;
using namespace ImportDriving;
using namespace ImportOnServer;

class TestBookmarksOnSqlServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { cancelPending(); }
    void importsFile();
    void importsWhatThePreviewShows();
    void exportThenImportAddsNothing();
    void columnWidthsOfTheServer();
};

void TestBookmarksOnSqlServer::initTestCase()
{
    const QString missing = SqlServerCatalogue::missingServerReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    qInfo("server collation %s", qPrintable(SqlServerCatalogue::collation()));
}

void TestBookmarksOnSqlServer::importsFile()
{
    Home home;
    const LargeSample sample = largeSample(400);
    const QString path = home.write("bookmarks.html", sample.html);
    SqlServerCatalogue catalogue;
    for (const QString& address : sample.catalogue)
        catalogue.addSite("目录站点", address);
    for (const QString& address : sample.alreadyListed)
        addToList(catalogue, "已有", address);
    Window w(catalogue.settings());
    QCOMPARE(w.messages.texts(), QStringList());

    const Preview preview = importFile(w, path);
    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(preview.summary, QString("将导入 %1 个，跳过 %2 个重复，%3 个无效").arg(sample.rows.size()).arg(sample.duplicates).arg(sample.invalid));
    QVERIFY(sample.shortened > 0);
    QCOMPARE(preview.notes, QString("%1 个名称超过 100 个字符，将截短后导入。").arg(sample.shortened));
    QStringList expected;
    for (const Row& r : sample.rows)
        expected << QStringList{r.name, r.address, r.trade, r.remark, QString(), "0"}.join(" | ");
    for (const QString& a : sample.alreadyListed)
        expected << QStringList{"已有", a, QString(), "不推荐", QString(), "0"}.join(" | ");
    expected.sort();
    QCOMPARE(listRows(catalogue), expected);
    for (const QVariantList& r : catalogue.rows("select NetAddress, UserCount from Net"))
        QCOMPARE(r[1].toInt(), sample.userCounts.value(r[0].toString()));
    QCOMPARE(importNotice(w.main.get()), QString("已从收藏夹导入 %1 个网址").arg(sample.rows.size()));
}

void TestBookmarksOnSqlServer::importsWhatThePreviewShows()
{
    Home home;
    const LegacySample sample = legacyFile();
    const QString path = home.write("gb2312.html", sample.file);
    SqlServerCatalogue catalogue;
    for (const auto& [name, address] : sample.listed)
        addToList(catalogue, name, address);
    Window w(catalogue.settings());

    const Preview preview = importFile(w, path);
    QCOMPARE(w.messages.texts(), QStringList());
    QCOMPARE(preview.summary, sample.summary);
    QCOMPARE(preview.notes, sample.notes);
    QCOMPARE(preview.actions, sample.actions);
    QCOMPARE(listRows(catalogue), sample.rows());
}

// Sites typed into the list, exported and the file imported again: every
// entry is found in the list, also one whose path the list now holds in
// other capitals (the catalogue compares addresses without regard to case,
// and so does the preview on SQL Server).
void TestBookmarksOnSqlServer::exportThenImportAddsNothing()
{
    Home home;
    SqlServerCatalogue catalogue;
    {
        Window w(catalogue.settings());
        const QList<QStringList> sites{{"新浪", "www.sina.com.cn", "门户"},
                                       {"例子", "例子.测试", QString("A%1B 测试/内").arg(QChar(0x2215))},
                                       {"文档 𠮷", "https://doc.qt.io/qt-6/", "工作/文档"}};
        for (const QStringList& s : sites)
            w.addSite(s[0], s[1], s[2]);
        QCOMPARE(w.messages.texts(), QStringList());
        QCOMPARE(w.listRows(), 3);
    }
    catalogue.exec("update UsersM set Writetime = '2022-03-04 05:06:07' where UserNetName = ?", {"例子"});

    Window w(catalogue.settings());
    const QString exported = home.folder.filePath("velmora.html");
    answerChooser(exported);
    QVERIFY(WindowDriving::triggerAction(w.main.get(), "N21"));
    QCOMPARE(w.messages.texts(), QStringList{"已导出 3 个网址到“velmora.html”。"});
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    QVERIFY2(html.contains(QString("ADD_DATE=\"%1\"").arg(QDateTime(QDate(2022, 3, 4), QTime(5, 6, 7)).toSecsSinceEpoch()).toUtf8()),
             html.constData());
    QVERIFY2(html.contains("<H3>A/B 测试</H3>"), html.constData());

    catalogue.exec("update UsersM set UserNetRuL = 'https://doc.qt.io/QT-6/' where UserNetRuL = 'https://doc.qt.io/qt-6/'");
    const QStringList before = listRows(catalogue);
    const Preview preview = importFile(w, exported);
    QCOMPARE(w.messages.texts().size(), 1);
    QCOMPARE(preview.summary, QString("将导入 0 个，跳过 3 个重复，0 个无效"));
    QCOMPARE(listRows(catalogue), before);
}

void TestBookmarksOnSqlServer::columnWidthsOfTheServer()
{
    SqlServerCatalogue catalogue;
    const QList<std::pair<QString, int>> widths{{"UserNetName", ColumnWidths::kUserNetName},
                                                {"UserNetRuL", ColumnWidths::kUserNetRuL},
                                                {"Calling", ColumnWidths::kCalling}};
    for (const auto& [column, width] : widths)
        QCOMPARE(catalogue.scalar("select character_maximum_length from information_schema.columns "
                                  "where table_name = 'UsersM' and column_name = ?", {column}).toInt(), width);
}

QTEST_MAIN(TestBookmarksOnSqlServer)
#include "test_sqlserver_bookmarks.moc"
