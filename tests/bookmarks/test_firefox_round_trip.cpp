// The export through the real Firefox ESR and back, on a SQLite catalogue:
// sites typed into the main window, exported, imported by Firefox into a
// fresh profile of its own (headless, no network: browsers/firefox_import.sh),
// read back from its places.sqlite by Python's sqlite3
// (browsers/store_entries.py): the same names, folders and addresses, these
// as Firefox writes them; then Firefox's places.sqlite and its own export
// imported into the list again add nothing.
#include "ImportDriving.h"

#include "MainWindowFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ImportDriving;

namespace {

const QString kBrowsers = QStringLiteral(VELMORA_BROWSER_STORES);

struct Site
{
    QString name;
    QString typed;   // the address as typed into the main window
    QString trade;
    QString firefox; // the address as Firefox keeps it
};

// Typed as users type them; Firefox adds the scheme, lowers the host,
// writes "/" for an empty path, punycode, %20 and no default port.
const QList<Site>& sevenSites()
{
    static const QList<Site> sites{
        {"新浪", "www.sina.com.cn", "门户", "http://www.sina.com.cn/"},
        {"网易", "HTTP://WWW.163.COM", "门户", "http://www.163.com/"},
        {"例子", "例子.测试", "工作", "http://xn--fsqu00a.xn--0zwm56d/"},
        {"空格 文档", "http://spaces.example.cn/a b", "工作/文档", "http://spaces.example.cn/a%20b"},
        {"端口", "http://port.example.cn:80/x", "工作/文档", "http://port.example.cn/x"},
        {"Qt 文档 𠮷", "https://doc.qt.io/qt-6/", QString("A%1B 测试").arg(QChar(0x2215)), "https://doc.qt.io/qt-6/"},
        {"百度一下，你就知道", "https://WWW.Baidu.com", "", "https://www.baidu.com/"},
    };
    return sites;
}

// A home folder of the test's own.
struct Home
{
    Home() : previous(qgetenv("HOME")) { qputenv("HOME", folder.path().toUtf8()); }
    ~Home() { qputenv("HOME", previous); }
    QTemporaryDir folder;
    QByteArray previous;
};

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(240000))
        qFatal("%s did not finish", qPrintable(program));
    if (exitCode)
        *exitCode = process.exitCode();
    else if (process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList listRows(CatalogueFixture& catalogue)
{
    QStringList rows;
    for (const QVariantList& r : catalogue.rows("select UserNetName, UserNetRuL, Calling from UsersM where UserID = ?",
                                                {MainWindowFixture::machine()}))
        rows << QStringList{r[0].toString(), r[1].toString(), r[2].toString()}.join(" | ");
    rows.sort();
    return rows;
}

} // namespace

class TestFirefoxRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { cancelPending(); }
    void exportThroughFirefoxAndBack();
};

void TestFirefoxRoundTrip::exportThroughFirefoxAndBack()
{
    Home home;
    MainWindowFixture f;
    QVERIFY(f.open());
    for (const Site& s : sevenSites()) {
        f.child<QLineEdit>("Edit1")->setText(s.name);
        f.child<QLineEdit>("Edit2")->setText(s.typed);
        f.child<QLineEdit>("Edit3")->setText(s.trade);
        QTest::keyClick(f.child<QLineEdit>("Edit3"), Qt::Key_Return);
    }
    QCOMPARE(f.messages.texts(), QStringList());
    QStringList typed;
    for (const Site& s : sevenSites())
        typed << QStringList{s.name, s.typed, s.trade}.join(" | ");
    typed.sort();
    QCOMPARE(listRows(f.catalogue), typed);

    const QString exported = home.folder.filePath("velmora.html");
    answerChooser(exported);
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N21"));
    QCOMPARE(f.messages.texts(), QStringList{"已导出 7 个网址到“velmora.html”。"});
    f.messages.messages.clear();

    const QString firefox = home.folder.filePath("firefox");
    int exitCode = 0;
    const QString said = run("bash", {kBrowsers + "/firefox_import.sh", exported, firefox}, &exitCode);
    if (exitCode == 77)
        QSKIP(qPrintable(said.trimmed()));
    QCOMPARE(exitCode, 0);

    // What Firefox keeps, read by Python: the same names, folders and sites.
    QStringList kept;
    for (const QJsonValue& e : QJsonDocument::fromJson(run("python3", {kBrowsers + "/store_entries.py", firefox + "/places.sqlite"}).toUtf8()).array()) {
        const QJsonArray a = e.toArray();
        kept << QStringList{a[0].toString(), a[1].toString(), a[2].toString()}.join(" | ");
    }
    QStringList expected;
    for (const Site& s : sevenSites())
        expected << QStringList{s.name, s.firefox, s.trade}.join(" | ");
    kept.sort();
    expected.sort();
    QCOMPARE(kept, expected);

    // Firefox's store and its own export, imported into the list: nothing new.
    QDir().mkpath(home.folder.filePath(".mozilla/firefox/rt.default"));
    QFile ini(home.folder.filePath(".mozilla/firefox/profiles.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Profile0]\nName=round-trip\nIsRelative=1\nPath=rt.default\n");
    ini.close();
    QVERIFY(QFile::copy(firefox + "/places.sqlite", home.folder.filePath(".mozilla/firefox/rt.default/places.sqlite")));
    Preview fromStore;
    answerImportWindow(&fromStore, true, [](QDialog* dialog) {
        WindowDriving::child<QListWidget>(dialog, "storeList")->setCurrentRow(0);
    });
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N20"));
    QCOMPARE(fromStore.stores, QStringList{"Firefox — round-trip（7 个）"});
    QCOMPARE(fromStore.summary, QString("将导入 0 个，跳过 7 个重复，0 个无效"));

    Preview fromExport;
    answerImportWindow(&fromExport, true, [firefox](QDialog* dialog) {
        answerChooser(firefox + "/bookmarks.html");
        WindowDriving::child<QPushButton>(dialog, "chooseFileButton")->click();
    });
    QVERIFY(WindowDriving::triggerAction(f.main.get(), "N20"));
    QCOMPARE(fromExport.summary, QString("将导入 0 个，跳过 7 个重复，0 个无效"));
    QCOMPARE(listRows(f.catalogue), typed);
}

QTEST_MAIN(TestFirefoxRoundTrip)
#include "test_firefox_round_trip.moc"
