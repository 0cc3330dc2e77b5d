// Pictures of the library window and the About window on a real X display,
// over the demo catalogue, saved as PNG files for a person to look at.
#include "Captures.h"
#include "CatalogueSchema.h"
#include "TADOConnection.h"
#include "CatalogueLocation.h"
#include "UAboud.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WindowDriving.h"
#include "WindowFonts.h"

#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Two slots each show a window over one demo catalogue shared by both and save its picture;
// initTestCase prepares the fonts, the output folder, the catalogue and MachineID, and
// cleanupTestCase undoes the last two.
class TestLibraryScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void libraryWindow();
    void aboutWindow();

private:
    // Saves what the X server shows of the window.
    void save(QWidget* window, const QString& file);

    // Holds demo.sqlite for the whole run; m_connection is reset in cleanupTestCase, before this
    // folder and its file go away with the test object.
    QTemporaryDir m_folder;
    QString m_output;
    std::unique_ptr<TADOConnection> m_connection;
};

// Refuses any platform but xcb, since the pictures are read back from the X server; the output
// folder comes from VELMORA_SCREENSHOTS and is created if absent.
void TestLibraryScreenshots::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    installWindowFonts();
    m_output = qEnvironmentVariable("VELMORA_SCREENSHOTS");
    QVERIFY2(!m_output.isEmpty(), "VELMORA_SCREENSHOTS names the output folder");
    QVERIFY(QDir().mkpath(m_output));

    const QString path = m_folder.filePath("demo.sqlite");
    CatalogueSchema::createSqliteCatalogue(path, true);
    m_connection = std::make_unique<TADOConnection>(CatalogueLocation::parse("sqlite:" + path).settings);
    // MachineID gets a fixed value so both windows run as one known machine; cleanupTestCase
    // clears it.
    MachineID = QStringLiteral("SCREENSHOT-DRIVE");
}

void TestLibraryScreenshots::cleanupTestCase()
{
    m_connection.reset();
    MachineID.clear();
}

void TestLibraryScreenshots::save(QWidget* window, const QString& file)
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QScreen* screen = window->screen();
    QVERIFY(screen);
    // Paint now and hand the result to the server before its pixels are read.
    window->repaint();
    QCoreApplication::processEvents();
    const QPixmap picture = screen->grabWindow(window->winId());
    QVERIFY(!picture.isNull());
    // The picture must cover the whole window in device pixels: a 483 by 274 window at ratio 2
    // gives 966 by 548.
    QCOMPARE(picture.size(), window->size() * picture.devicePixelRatio());
    const QString path = QDir(m_output).filePath(file);
    QVERIFY2(picture.save(path, "PNG"), qPrintable(path));
    qInfo("saved %s", qPrintable(path));
}

void TestLibraryScreenshots::libraryWindow()
{
    LaunchCapture launches;
    MessageCapture messages;
    TFKorvath window(*m_connection);
    QVERIFY(WindowDriving::showFirstTime(&window));
    QCOMPARE(messages.texts(), QStringList());

    // A category chosen, its sites listed, a suggestion being written.
    auto* tree = WindowDriving::child<QTreeWidget>(&window, "TreeView1");
    QVERIFY(tree->topLevelItemCount() > 0);
    // The last top-level group is chosen and its first category clicked, so the grid lists that
    // category's sites when the picture is taken.
    QTreeWidgetItem* group = tree->topLevelItem(tree->topLevelItemCount() - 1);
    QVERIFY(group->childCount() > 0);
    QVERIFY(WindowDriving::clickNode(tree, group->child(0)));
    QVERIFY(WindowDriving::child<QTableView>(&window, "DBGrid1")->model()->rowCount() > 0);
    // The suggestion is only typed, never sent, since Button1 is not pressed.
    WindowDriving::child<QPlainTextEdit>(&window, "Memo1")->setPlainText(QStringLiteral("希望增加更多的学习网站。"));
    QCOMPARE(messages.texts(), QStringList());
    save(&window, "library-window.png");
}

void TestLibraryScreenshots::aboutWindow()
{
    MessageCapture messages;
    TFAboud window(*m_connection);
    QVERIFY(WindowDriving::showFirstTime(&window));
    QCOMPARE(messages.texts(), QStringList());
    save(&window, "about-window.png");
}

QTEST_MAIN(TestLibraryScreenshots)
#include "test_library_screenshots.moc"
