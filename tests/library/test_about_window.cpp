// The About window over a real SQLite catalogue: the version notice read from
// Edition, the download link, failures that leave the design-time captions,
// the maker's details, and a fresh window for every opening.
#include "Captures.h"
#include "CatalogueFixture.h"
#include "CatalogueLocation.h"
#include "CatalogueSchema.h"
#include "MakerDetails.h"
#include "TADOConnection.h"
#include "TsuiURLLabel.h"
#include "UAboud.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WindowDriving.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {

// A null QVariant of type Double: bound into an insert it stores SQL NULL in a number column,
// which lets a case leave Edition or MaxEdition empty.
const QVariant kNull = QVariant(QMetaType(QMetaType::Double));
// The same for the Down text column; this null text differs from the empty text used by the "empty
// download" case.
const QVariant kNullText = QVariant(QMetaType(QMetaType::QString));

// One Edition row: Edition, MaxEdition, Down.
using EditionRows = QList<QVariantList>;
using WindowDriving::child;
using WindowDriving::showFirstTime;

// Looks up a QLabel of the window by object name through WindowDriving::child, so the checks below
// can name labels as plain C strings.
QLabel* label(QWidget* window, const char* name)
{
    return child<QLabel>(window, QString::fromLatin1(name));
}

} // namespace

// Every test function runs between init and cleanup, so each case gets its own SqliteCatalogue and
// TADOConnection and starts under the Chinese locale whose decimal point the expected version
// texts use.
class TestAboutWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionNotice_data();
    void versionNotice();
    void failureKeepsDesignCaptions_data();
    void failureKeepsDesignCaptions();
    void versionUsesLocaleSeparator();
    void makerDetailsAndLayout();
    void eachOpeningIsAFreshWindow_data();
    void eachOpeningIsAFreshWindow();
    void freshInstallAnnouncesNothing();

private:
    // Created before m_connection, which is built from its settings; cleanup resets them in the
    // opposite order so the connection never outlives its catalogue.
    std::unique_ptr<SqliteCatalogue> m_catalogue;
    std::unique_ptr<TADOConnection> m_connection;
    const QLocale m_startLocale; // the process's own, given back after every test
};

// Sets the default locale first so every window and formatVersion call in the case formats with
// it; versionUsesLocaleSeparator changes it again and relies on cleanup to give back
// m_startLocale.
void TestAboutWindow::init()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    m_catalogue = std::make_unique<SqliteCatalogue>();
    m_connection = std::make_unique<TADOConnection>(m_catalogue->settings());
}

// Drops the connection before the catalogue it points at, then restores the start-up locale so a
// German or English default set by one case cannot leak into the next.
void TestAboutWindow::cleanup()
{
    m_connection.reset();
    m_catalogue.reset();
    QLocale::setDefault(m_startLocale);
}

// Each row stores zero or more Edition rows and states what the window must show. The notice
// depends on the raw numbers while the captions show one decimal: in "newer only in the second
// decimal" 1.04 is greater than 1.0 so the notice appears, yet Label8 reads "1.0".
void TestAboutWindow::versionNotice_data()
{
    QTest::addColumn<EditionRows>("rows");
    QTest::addColumn<QString>("current");   // Label6
    QTest::addColumn<bool>("newer");        // Label7, Label8, Label9 and the link shown
    QTest::addColumn<QString>("newest");    // Label8, when shown
    QTest::addColumn<QString>("download");  // caption and address of the link, when shown

    QTest::newRow("equal") << EditionRows{{1.5, 1.5, "http://dl.example.cn"}} << "1.5" << false << "" << "";
    QTest::newRow("newer") << EditionRows{{1.0, 2.0, "http://dl.example.cn/v2.exe"}} << "1.0" << true << "2.0"
                           << "http://dl.example.cn/v2.exe";
    QTest::newRow("newer only in the second decimal")
        << EditionRows{{1.0, 1.04, "http://dl.example.cn"}} << "1.0" << true << "1.0" << "http://dl.example.cn";
    QTest::newRow("smaller") << EditionRows{{2.5, 2.0, "http://dl.example.cn"}} << "2.5" << false << "" << "";
    // With no Edition row the current version reads as 0 and shows "0.0", and nothing is
    // announced.
    QTest::newRow("empty table") << EditionRows{} << "0.0" << false << "" << "";
    // A NULL current version counts as 0, so any positive newest one, here 1.2, is announced; a
    // NULL newest one, in the next row, announces nothing even though a current version exists.
    QTest::newRow("null current, positive newest")
        << EditionRows{{kNull, 1.2, "www.example.cn/new"}} << "0.0" << true << "1.2" << "www.example.cn/new";
    QTest::newRow("null newest") << EditionRows{{1.2, kNull, "http://dl.example.cn"}} << "1.2" << false << "" << "";
    // Blanks, tabs and line ends around the address are dropped both from the caption and from the
    // address the link opens.
    QTest::newRow("download with blanks")
        << EditionRows{{1.0, 1.1, " \t http://dl.example.cn/new \r\n"}} << "1.0" << true << "1.1"
        << "http://dl.example.cn/new";
    // An empty or NULL address still shows the notice, with an empty link that launches nothing
    // when clicked.
    QTest::newRow("empty download") << EditionRows{{1.0, 1.1, ""}} << "1.0" << true << "1.1" << "";
    QTest::newRow("null download") << EditionRows{{1.0, 1.1, kNullText}} << "1.0" << true << "1.1" << "";
    // Integers stored in the columns still show one decimal: 2 becomes "2.0" and 3 becomes "3.0".
    QTest::newRow("whole number shows one decimal") << EditionRows{{2, 3, "x"}} << "2.0" << true << "3.0" << "x";
    // Shown with one decimal after rounding: 1.15 is expected as "1.2" and 1.96 as "2.0".
    QTest::newRow("rounded on the decimal digits")
        << EditionRows{{1.15, 1.96, "x"}} << "1.2" << true << "2.0" << "x";
    // Only the first row counts; reading the second would show "9.0" and hide the notice, because
    // its newest version 1.0 is smaller.
    QTest::newRow("first row of several")
        << EditionRows{{3.0, 3.5, "http://first.example.cn"}, {9.0, 1.0, "http://second.example.cn"}} << "3.0" << true
        << "3.5" << "http://first.example.cn";
}

// Stores the case's rows, opens the window once and checks captions, which notice controls are
// hidden, what a click on the link launches, and that the Edition row count is unchanged.
void TestAboutWindow::versionNotice()
{
    QFETCH(EditionRows, rows);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QFETCH(QString, newest);
    QFETCH(QString, download);

    for (const QVariantList& row : rows)
        m_catalogue->exec("insert into Edition(Edition, MaxEdition, Down) values (?, ?, ?)", row);

    MessageCapture messages;
    LaunchCapture launches;
    TFAboud window(*m_connection);
    QVERIFY(showFirstTime(&window));

    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(label(&window, "Label5")->text(), QStringLiteral("当前版本:"));
    QCOMPARE(label(&window, "Label6")->text(), current);
    QVERIFY(!label(&window, "Label5")->isHidden());
    QVERIFY(!label(&window, "Label6")->isHidden());
    auto* link = child<TsuiURLLabel>(&window, "suiURLLabel2");
    // Label7, Label8, Label9 and the link are hidden exactly when no newer version is announced.
    for (QWidget* control : {static_cast<QWidget*>(label(&window, "Label7")), static_cast<QWidget*>(label(&window, "Label8")),
                             static_cast<QWidget*>(label(&window, "Label9")), static_cast<QWidget*>(link)})
        QCOMPARE(control->isHidden(), !newer);
    // Label8 and the link carry no checked text when the notice is hidden, so the remaining checks
    // apply only to announced versions.
    if (!newer)
        return;

    QCOMPARE(label(&window, "Label8")->text(), newest);
    QCOMPARE(link->text(), download);
    QCOMPARE(link->URL(), download);

    // The link opens its address and nothing when it is empty.
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(1, link->height() / 2));
    QCOMPARE(launches.files(), download.isEmpty() ? QStringList() : QStringList{download});
    QCOMPARE(messages.texts(), QStringList());
    // The window writes nothing.
    QCOMPARE(m_catalogue->scalar("select count(*) from Edition").toInt(), rows.size());
}

// Each row breaks the catalogue with statements separated by ';', which failureKeepsDesignCaptions
// runs one by one, so no statement may hold a ';' of its own. When nothing could be read, the
// expected captions are the design-time ones.
void TestAboutWindow::failureKeepsDesignCaptions_data()
{
    QTest::addColumn<QString>("breakCatalogue");
    QTest::addColumn<QString>("current");    // Label6 afterwards
    QTest::addColumn<QString>("newest");     // Label8 afterwards

    QTest::newRow("no Edition table") << "drop table Edition" << "Label6" << "有新版本:";
    // The column is taken away by building Edition2 without it, copying a row in, dropping Edition
    // and renaming Edition2 in its place.
    QTest::newRow("no MaxEdition column")
        << "create table Edition2(Edition real, Down text); insert into Edition2 values (1.0, 'x');"
           "drop table Edition; alter table Edition2 rename to Edition"
        << "Label6" << "有新版本:";
    // Here the version numbers are read before the missing Down column fails, so Label6 and Label8
    // already show "1.0" and "2.0" when the error box appears.
    QTest::newRow("no Down column under a newer version")
        << "create table Edition2(Edition real, MaxEdition real); insert into Edition2 values (1.0, 2.0);"
           "drop table Edition; alter table Edition2 rename to Edition"
        << "1.0" << "2.0";
}

// Breaks the catalogue, opens the window and expects one error box, a window that stays shown, and
// every notice control visible, with the link still holding the MakerDetails placeholder caption
// and address.
void TestAboutWindow::failureKeepsDesignCaptions()
{
    QFETCH(QString, breakCatalogue);
    QFETCH(QString, current);
    QFETCH(QString, newest);

    // Each piece goes to exec on its own; none of the statement lists ends in ';', so no empty
    // piece is run.
    for (const QString& statement : breakCatalogue.split(QLatin1Char(';')))
        m_catalogue->exec(statement);

    MessageCapture messages;
    TFAboud window(*m_connection);
    QVERIFY(showFirstTime(&window));

    // Only the count and the icon of the box are checked, not its text.
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, MessageBoxes::Icon::Error);
    QVERIFY(window.isVisible());
    QCOMPARE(label(&window, "Label6")->text(), current);
    QCOMPARE(label(&window, "Label8")->text(), newest);
    auto* link = child<TsuiURLLabel>(&window, "suiURLLabel2");
    for (const char* name : {"Label7", "Label8", "Label9"})
        QVERIFY2(!label(&window, name)->isHidden(), name);
    // The link still shows its placeholder.
    QVERIFY(!link->isHidden());
    QCOMPARE(link->text(), MakerDetails::kDownloadPlaceholderCaption);
    QCOMPARE(link->URL(), MakerDetails::kDownloadPlaceholderAddress);
}

// formatVersion follows the default QLocale: under German the decimal mark is a comma and 12345
// gets no group separator. A negative value that rounds to zero shows as "0.0", without a minus
// sign, and 0.05 rounds up to "0.1". cleanup restores the locale afterwards.
void TestAboutWindow::versionUsesLocaleSeparator()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(formatVersion(1.5), QStringLiteral("1,5"));
    QCOMPARE(formatVersion(12345.04), QStringLiteral("12345,0"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(formatVersion(12345.06), QStringLiteral("12345.1"));
    QCOMPARE(formatVersion(-0.04), QStringLiteral("0.0"));
    QCOMPARE(formatVersion(0.05), QStringLiteral("0.1"));
}

// The title is checked before the window is shown; the size and the missing minimize and maximize
// buttons are checked after showFirstTime.
void TestAboutWindow::makerDetailsAndLayout()
{
    TFAboud window(*m_connection);
    QCOMPARE(window.windowTitle(), QStringLiteral("关于我们"));
    QVERIFY(showFirstTime(&window));
    QCOMPARE(window.size(), QSize(483, 274));
    QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));

    // Full-width colons after the maker's headings, narrow ones in the notice.
    QCOMPARE(label(&window, "Label1")->text(), QStringLiteral("公司名称：") + MakerDetails::kCompanyName);
    QCOMPARE(label(&window, "Label2")->text(), QStringLiteral("网址："));
    QCOMPARE(label(&window, "Label3")->text(), QStringLiteral("客服邮箱：") + MakerDetails::kSupportEmail);
    QCOMPARE(label(&window, "Label4")->text(), QStringLiteral("客服QQ：") + MakerDetails::kSupportQQ);
    QCOMPARE(label(&window, "Label7")->text(), QStringLiteral("有新版本:"));
    QCOMPARE(label(&window, "Label9")->text(), QStringLiteral("下载地址:"));
    // Guards the concatenations above: with an empty MakerDetails constant they would only compare
    // bare headings.
    for (const QString& detail : {MakerDetails::kCompanyName, MakerDetails::kWebAddress, MakerDetails::kSupportEmail,
                                  MakerDetails::kSupportQQ})
        QVERIFY(!detail.isEmpty());

    // Created after the window is shown, so only the click below is recorded.
    LaunchCapture launches;
    auto* site = child<TsuiURLLabel>(&window, "suiURLLabel1");
    QCOMPARE(site->text(), MakerDetails::kWebAddress);
    QCOMPARE(site->pos(), QPoint(291, 166));
    // Clicking two pixels in from the left, at half height, must launch the site address exactly
    // as MakerDetails holds it.
    QTest::mouseClick(site, Qt::LeftButton, Qt::NoModifier, QPoint(2, site->height() / 2));
    QCOMPARE(launches.files(), QStringList{MakerDetails::kWebAddress});

    // Pinned geometries of the version and maker labels, as x, y, width and height.
    const struct
    {
        const char* name;
        QRect geometry;
    } controls[] = {
        {"Label5", {32, 72, 63, 13}},  {"Label6", {110, 72, 65, 13}},  {"Label7", {32, 86, 63, 13}},
        {"Label8", {110, 87, 72, 13}}, {"Label9", {32, 101, 67, 13}},  {"Label1", {251, 142, 252, 13}},
        {"Label2", {251, 166, 41, 13}}, {"Label3", {251, 190, 167, 13}}, {"Label4", {251, 214, 167, 13}},
    };
    for (const auto& control : controls)
        QCOMPARE(label(&window, control.name)->geometry(), control.geometry);
    QCOMPARE(child<TsuiURLLabel>(&window, "suiURLLabel2")->pos(), QPoint(110, 104));
    auto* status = child<QStatusBar>(&window, "StatusBar1");
    // The status bar spans the full width of 483 and sits on the bottom edge: 255 + 19 = 274, the
    // window height checked above.
    QCOMPARE(status->geometry(), QRect(0, 255, 483, 19));
    QCOMPARE(status->findChildren<QLabel*>().size(), 3);
}

// Each row opens the About window through the N6Click of either the main window or the library
// window.
void TestAboutWindow::eachOpeningIsAFreshWindow_data()
{
    QTest::addColumn<bool>("fromLibrary"); // opened from the library window, not the main window
    QTest::newRow("main window") << false;
    QTest::newRow("library window") << true;
}

// Opens the About window twice through whileModal, which runs the opener and hands the modal
// window to the callback. The first opening must be FAboud itself, application modal and without
// parent, and once closed it must be deleted, with FAboud reset to nullptr. The Edition row
// changes between the openings, so the second window must read the new values.
void TestAboutWindow::eachOpeningIsAFreshWindow()
{
    QFETCH(bool, fromLibrary);
    m_catalogue->exec("insert into Edition(Edition, MaxEdition, Down) values (1.0, 1.0, 'x')");

    TFMain mainWindow(m_catalogue->settings());
    // Declared after mainWindow so it is destroyed first; it works over the main window's
    // connection.
    std::unique_ptr<TFKorvath> library;
    if (fromLibrary)
        library = std::make_unique<TFKorvath>(mainWindow.connection());
    const auto open = [&] {
        if (library)
            library->N6Click();
        else
            mainWindow.N6Click();
    };

    QPointer<QWidget> first;
    QString firstVersion;
    bool firstModal = false;
    QVERIFY(WindowDriving::whileModal(open, [&](QWidget* window) {
        first = window;
        firstModal = window == FAboud && window->windowModality() == Qt::ApplicationModal && !window->parentWidget();
        firstVersion = label(window, "Label6")->text();
        // Marks the first window, so a reused widget would show this text in the second opening
        // instead of "1.5".
        label(window, "Label6")->setText("changed in the first window");
    }));
    QVERIFY(firstModal);
    QCOMPARE(firstVersion, QStringLiteral("1.0"));
    QVERIFY2(first.isNull(), "the window is freed after it closes");
    QCOMPARE(FAboud, nullptr);

    // MaxEdition 2.0 above Edition 1.5 makes the second window announce a newer version, which the
    // first, with equal numbers, did not.
    m_catalogue->exec("update Edition set Edition = 1.5, MaxEdition = 2.0, Down = 'http://dl.example.cn'");
    QString secondVersion;
    bool secondNotice = false;
    QVERIFY(WindowDriving::whileModal(open, [&](QWidget* window) {
        secondVersion = label(window, "Label6")->text();
        secondNotice = !label(window, "Label8")->isHidden() && label(window, "Label8")->text() == "2.0";
    }));
    QCOMPARE(secondVersion, QStringLiteral("1.5"));
    QVERIFY(secondNotice);
}

// The demo catalogue a new installation starts with says that the version
// being installed is the newest one.
void TestAboutWindow::freshInstallAnnouncesNothing()
{
    // ensureEmbeddedCatalogue writes the catalogue a new installation starts with into an empty
    // temporary folder; the connection reaches it through a "sqlite:" location.
    QTemporaryDir folder;
    const QString path = folder.filePath("catalogue.sqlite");
    CatalogueSchema::ensureEmbeddedCatalogue(path);
    TADOConnection fresh(CatalogueLocation::parse("sqlite:" + path).settings);

    MessageCapture messages;
    TFAboud window(fresh);
    QVERIFY(showFirstTime(&window));
    QCOMPARE(messages.texts(), QStringList());
    // VELMORA_VERSION is the text the window must show, so the demo Edition row must hold that
    // version and no greater MaxEdition.
    QCOMPARE(label(&window, "Label6")->text(), QStringLiteral(VELMORA_VERSION));
    for (const char* notice : {"Label7", "Label8", "Label9"})
        QVERIFY2(label(&window, notice)->isHidden(), notice);
    QVERIFY(child<TsuiURLLabel>(&window, "suiURLLabel2")->isHidden());
}

// QTEST_MAIN builds the application object the windows need and runs every private slot, each
// data-driven one once per row.
QTEST_MAIN(TestAboutWindow)
#include "test_about_window.moc"
