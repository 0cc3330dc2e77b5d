// The user manual behind 帮助 > 使用说明: the entry opens the manual laid out
// as installed (share/doc/velmora/manual beside bin/) in the browser, the
// manual is HTML whose pictures and section links are all there (read by
// Python's html.parser), and a missing manual is said so.
#include "MainWindowFixture.h"
#include "UserManual.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QtTest>

namespace {

// Takes the place of the browser. While it lives, QDesktopServices hands every file: URL to its
// open slot, which records it, and the destructor gives the scheme back. The slot's name must
// match the "open" string passed to setUrlHandler.
class BrowserCapture : public QObject
{
    Q_OBJECT

public:
    BrowserCapture() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~BrowserCapture() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// The manual's installed place, reached from the test executable's directory through
// ../share/doc/velmora/manual.
QString builtManual()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/doc/velmora/manual/index.html");
}

} // namespace

class TestUserManual : public QObject
{
    Q_OBJECT

private slots:
    void helpMenuKeepsItsEntryAndOpensTheManual();
    void manualIsWhole();
    void missingManualIsSaid();
};

// Menu N8 keeps exactly N9 and then UserManual. N9 opens nothing. UserManual opens the manual as
// one local file URL whose path is canonical, with the ".." resolved, and it shows no message and
// launches no program.
void TestUserManual::helpMenuKeepsItsEntryAndOpensTheManual()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QStringList help;
    for (QAction* entry : f.child<QMenu>("N8")->actions())
        help << entry->objectName() + "=" + entry->text();
    QCOMPARE(help, (QStringList{"N9=帮助", "UserManual=使用说明"}));

    BrowserCapture browser;
    f.child<QAction>("N9")->trigger(); // the original entry still does nothing
    QVERIFY(browser.opened.isEmpty());
    f.child<QAction>("UserManual")->trigger();
    QCOMPARE(browser.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(builtManual()).canonicalFilePath())});
    QVERIFY(browser.opened.constFirst().isLocalFile());
    QVERIFY(f.messages.messages.isEmpty());
    QVERIFY(f.launches.requests.isEmpty());
}

// Runs the Python script on the manual and reads what it prints: one problem line for each broken
// in-page link, each missing or unlabelled picture and each unexplained word. The test needs a
// zero exit code, the expected title, exactly two pictures and no problem line.
void TestUserManual::manualIsWhole()
{
    const QString manual = UserManual::path();
    QVERIFY(!manual.isEmpty());
    // Every picture it shows is beside it, every link inside it has its
    // target, and it names the windows and commands it explains.
    const char* script = R"(
import sys, os, html.parser
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.ids=set(); self.refs=[]; self.imgs=[]; self.title=''; self.intitle=False; self.text=''
    def handle_starttag(self, tag, attrs):
        a=dict(attrs)
        if 'id' in a: self.ids.add(a['id'])
        if tag=='a' and a.get('href','').startswith('#'): self.refs.append(a['href'][1:])
        if tag=='img': self.imgs.append((a.get('src',''), a.get('alt','')))
        self.intitle = tag=='title'
    def handle_endtag(self, tag): self.intitle=False
    def handle_data(self, d):
        self.text+=d
        if self.intitle: self.title+=d
p=P(); path=sys.argv[1]; p.feed(open(path, encoding='utf-8').read())
print('title', p.title)
for r in p.refs:
    if r not in p.ids: print('broken link', r)
for src, alt in p.imgs:
    if not os.path.isfile(os.path.join(os.path.dirname(path), src)): print('missing picture', src)
    if not alt: print('picture without alt', src)
print('pictures', len(p.imgs))
for word in ['网站库', '导入收藏夹', '导出收藏夹', '查找', '拖', '显示网站图标', '隐私', '拼音']:
    if word not in p.text: print('not explained', word)
)";
    QProcess python;
    python.start("python3", {"-c", QString::fromUtf8(script), manual});
    QVERIFY(python.waitForFinished(30000));
    // Standard error is appended, so a Python traceback shows in the failure text.
    const QString out = QString::fromUtf8(python.readAllStandardOutput()) + QString::fromUtf8(python.readAllStandardError());
    QCOMPARE(python.exitCode(), 0);
    QVERIFY2(out.contains("title Velmora网站管理软件 使用说明"), qPrintable(out));
    QVERIFY2(out.contains("pictures 2"), qPrintable(out));
    QVERIFY2(!out.contains("broken") && !out.contains("missing") && !out.contains("without alt") && !out.contains("not explained"),
             qPrintable(out));
}

// Moves the manual aside and puts it back when the function returns, even when a QVERIFY or
// QCOMPARE returns early.
void TestUserManual::missingManualIsSaid()
{
    const QString manual = builtManual();
    const QString away = manual + ".away";
    QVERIFY(QFile::rename(manual, away));
    struct PutBack
    {
        QString from, to;
        ~PutBack() { QFile::rename(from, to); }
    } putBack{away, manual};

    MessageCapture messages;
    BrowserCapture browser;
    // Without the file, path() is empty, and open() shows one box starting 找不到使用说明： and opens
    // nothing.
    QVERIFY(UserManual::path().isEmpty());
    UserManual::open();
    QVERIFY(browser.opened.isEmpty());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.texts().constFirst().startsWith("找不到使用说明："), qPrintable(messages.texts().constFirst()));
}

QTEST_MAIN(TestUserManual)
#include "test_user_manual.moc"
