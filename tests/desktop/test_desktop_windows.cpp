// The windows as a desktop shows them, on an X server with a real window
// manager: each window's and message box's title as the window manager
// receives it (_NET_WM_NAME), the icon, the main window's client area, the
// panels' links clear of their titles, grids without row numbers, message
// boxes wide enough for their captions, and Qt's standard buttons in Chinese.
#include "DesktopApplication.h"
#include "CatalogueFixture.h"
#include "Captures.h"
#include "MessageBoxes.h"
#include "QtTranslations.h"
#include "WindowDriving.h"
#include "TADOConnection.h"
#include "TsuiURLLabel.h"
#include "UAboud.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WindowFonts.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

namespace {

QString text(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// One property of an X window as xprop prints it, after "= ".
QString xProperty(QWidget* window, const char* name)
{
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                         QString::fromLatin1(name)});
    if (!xprop.waitForFinished(10000))
        return QString();
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype equals = line.indexOf(QStringLiteral(" = "));
    return equals < 0 ? QString() : line.mid(equals + 3);
}

// The title the window manager received, without xprop's quotes.
QString managedTitle(QWidget* window)
{
    const QString value = xProperty(window, "_NET_WM_NAME");
    return value.size() >= 2 ? value.mid(1, value.size() - 2) : value;
}

// Shows a window and waits until the window manager has framed it.
bool showManaged(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (!xProperty(window, "_NET_FRAME_EXTENTS").isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class TestDesktopWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindow();
    void libraryAndAboutWindows();
    void messageBoxes_data();
    void messageBoxes();
    void standardButtonsInChinese();

private:
    SqliteCatalogue m_catalogue{true};
};

void TestDesktopWindows::initTestCase()
{
    // Set up as the program sets itself up.
    setUpDesktopApplication(*qApp);
    QVERIFY2(installQtChineseTranslations(*QCoreApplication::instance()),
             "Qt's Chinese translations are installed (qt6-translations-l10n)");
    QVERIFY(!QApplication::windowIcon().pixmap(48, 48).isNull());
    installWindowFonts();
}

void TestDesktopWindows::mainWindow()
{
    MessageCapture messages;
    TFMain window(m_catalogue.settings());
    QVERIFY(showManaged(&window));
    QCOMPARE(messages.texts(), QStringList());

    QCOMPARE(managedTitle(&window), QStringLiteral("Velmora网站管理软件"));
    QVERIFY2(xProperty(&window, "_NET_WM_ICON").contains(QStringLiteral("48")), "the window carries the icon");

    // The client area below the menu: 687 x 454, of which the status bar
    // takes the last 19 rows.
    auto* menu = WindowDriving::child<QMenuBar>(&window, "MainMenu1");
    auto* status = WindowDriving::child<QStatusBar>(&window, "StatusBar1");
    QCOMPARE(window.width(), 687);
    QCOMPARE(window.height() - menu->height(), 454);
    QCOMPARE(status->height(), 19);
    QCOMPARE(status->geometry().bottom(), window.height() - 1);

    // Every link of the three panels inside its box's contents, clear of the
    // title, in the given steps.
    const struct { const char* box; int first; QList<int> tops; } panels[] = {
        {"GroupBox2", 1, {18, 33, 50, 66, 82, 98, 114}},
        {"GroupBox3", 8, {16, 32, 49, 66, 82}},
        {"GroupBox4", 13, {18, 33, 50, 66, 82, 98, 114, 130, 146}},
    };
    for (const auto& panel : panels) {
        auto* box = WindowDriving::child<QGroupBox>(&window, panel.box);
        const QRect contents = box->contentsRect();
        int shift = 0;
        for (int i = 0; i < panel.tops.size(); ++i) {
            auto* link = WindowDriving::child<TsuiURLLabel>(&window, qPrintable(QStringLiteral("suiURLLabel%1").arg(panel.first + i)));
            QVERIFY2(contents.contains(link->geometry()),
                     qPrintable(QStringLiteral("%1 %2 outside %3").arg(link->objectName(), text(link->geometry()), text(contents))));
            if (i == 0) {
                shift = link->y() - panel.tops[0];
                // Below the title: as clear of it as the links are of each
                // other, where the box is high enough for that.
                QVERIFY2(link->y() - contents.top() >= (QLatin1String(panel.box) == "GroupBox3" ? 1 : 3),
                         qPrintable(link->objectName() + text(link->geometry()) + text(contents)));
            }
            QCOMPARE(link->y() - shift, panel.tops[i]);
        }
    }

    // The grid numbers no rows; its columns are as wide as given.
    auto* grid = WindowDriving::child<QTableView>(&window, "DBGrid1");
    QVERIFY(!grid->verticalHeader()->isVisible());
    QCOMPARE(grid->columnWidth(0), 87);
    QCOMPARE(grid->columnWidth(1), 120);
}

void TestDesktopWindows::libraryAndAboutWindows()
{
    MessageCapture messages;
    TADOConnection connection(m_catalogue.settings());
    connection.open();

    TFKorvath library(connection);
    QVERIFY(showManaged(&library));
    QCOMPARE(managedTitle(&library), QStringLiteral("网站库"));
    QVERIFY(xProperty(&library, "_NET_WM_ICON").contains(QStringLiteral("48")));
    auto* grid = WindowDriving::child<QTableView>(&library, "DBGrid1");
    QVERIFY(!grid->verticalHeader()->isVisible());
    QCOMPARE(grid->columnWidth(0), 180);
    library.close();

    TFAboud about(connection);
    QVERIFY(showManaged(&about));
    QCOMPARE(managedTitle(&about), QStringLiteral("关于我们"));
    QVERIFY(xProperty(&about, "_NET_WM_ICON").contains(QStringLiteral("48")));
    about.close();
    QCOMPARE(messages.texts(), QStringList());
}

void TestDesktopWindows::messageBoxes_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("error");
    QTest::newRow("suggestion sent") << "系统提示" << "留言成功！" << false;
    QTest::newRow("tidy-up done") << MessageBoxes::kApplicationTitle << "修改成功!" << false;
    QTest::newRow("error") << MessageBoxes::kApplicationTitle
                           << "无法连接网站数据库服务器，请检查网络或稍后再试。\nunable to open database file" << true;
}

void TestDesktopWindows::messageBoxes()
{
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(bool, error);
    const auto box = MessageBoxes::build({caption, text, error ? MessageBoxes::Icon::Error : MessageBoxes::Icon::None});
    QVERIFY(showManaged(box.get()));
    QCOMPARE(managedTitle(box.get()), caption);
    QVERIFY2(box->width() >= MessageBoxes::captionRoom(caption),
             qPrintable(QStringLiteral("%1 px for a caption that needs %2").arg(box->width()).arg(MessageBoxes::captionRoom(caption))));
    QVERIFY(MessageBoxes::captionRoom(caption) > QFontMetrics(box->font()).horizontalAdvance(caption));
    const QList<QAbstractButton*> buttons = box->buttons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QStringLiteral("确定"));
    box->close();
}

void TestDesktopWindows::standardButtonsInChinese()
{
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QVERIFY(buttons.button(QDialogButtonBox::Yes)->text().startsWith(QStringLiteral("是")));
    QVERIFY(buttons.button(QDialogButtonBox::No)->text().startsWith(QStringLiteral("否")));

    // An entry field's context menu.
    QLineEdit edit(QStringLiteral("www.163.com"));
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    QVERIFY2(texts.join(' ').contains(QStringLiteral("复制")), qPrintable(texts.join(' ')));
    QVERIFY2(texts.join(' ').contains(QStringLiteral("粘贴")), qPrintable(texts.join(' ')));
}

QTEST_MAIN(TestDesktopWindows)
#include "test_desktop_windows.moc"
