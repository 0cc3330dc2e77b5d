// Every window and message as an X server shows it, at the scale the test
// runs with (QT_SCALE_FACTOR): compared with a stored reference picture,
// with a tolerance, so that a layout change shows as a failure and a
// picture in the build folder; and checked for text that is cut at its
// label's edge, touches another text, or is in English.
#include "BookmarkFileChooser.h"
#include "Captures.h"
#include "CatalogueFixture.h"
#include "CatalogueLocation.h"
#include "CatalogueSchema.h"
#include "DesktopApplication.h"
#include "Failure.h"
#include "FailureWording.h"
#include "MessageBoxes.h"
#include "SiteEditDialog.h"
#include "TADOConnection.h"
#include "TsuiURLLabel.h"
#include "UAboud.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WindowDriving.h"
#include "WindowFonts.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A pixel counts as changed when a colour channel moved by more than this.
constexpr int kChannelTolerance = 48;
// A picture matches when at most this share of its pixels changed.
constexpr double kChangedShare = 0.004;

bool isInk(QRgb pixel, QRgb background)
{
    return std::abs(qRed(pixel) - qRed(background)) > 80 || std::abs(qGreen(pixel) - qGreen(background)) > 80 ||
           std::abs(qBlue(pixel) - qBlue(background)) > 80;
}

// The rectangle of a label's drawn text, in its parent's coordinates; null
// when nothing is drawn.
QRect inkOf(QLabel* label)
{
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const QRgb background = label->palette().color(label->backgroundRole()).rgb();
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(row[x], background))
                ink |= QRect(x, y, 1, 1);
        }
    }
    if (ink.isNull())
        return ink;
    // In device pixels of the label, then in its parent's logical ones.
    const QRect logical(QPoint(int(ink.left() / ratio), int(ink.top() / ratio)),
                        QPoint(int((ink.right()) / ratio), int((ink.bottom()) / ratio)));
    return logical.translated(label->pos());
}

// How many rows the label's text covers when nothing clips it, drawn
// afresh in its font.
qreal unclippedRows(QLabel* label)
{
    const QString text = qobject_cast<TsuiURLLabel*>(label) ? TsuiURLLabel::oneLine(label->text()) : label->text();
    const QFontMetrics metrics(label->font());
    const qreal ratio = label->devicePixelRatioF();
    QImage image(QSize(metrics.horizontalAdvance(text) + 8, metrics.height() * 3) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(label->font());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(4, metrics.height() * 1.5), text);
    }
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(row[x], qRgb(255, 255, 255))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : (bottom - top + 1) / ratio;
}

bool holdsEnglish(const QString& text)
{
    // Words a Chinese user reads as they are: addresses, product and
    // protocol names.
    QString rest = text;
    rest.remove(QRegularExpression(QStringLiteral("\\S+@\\S+|(https?://)?[A-Za-z0-9.-]+\\.(cn|com|net|org|example)(/\\S*)?|"
                                                  "Velmora|QQ|HTML|XBEL|http|www|Ctrl\\+[A-Z]|Del|Button1|Label6")));
    return QRegularExpression(QStringLiteral("[A-Za-z]{3,}")).match(rest).hasMatch();
}

} // namespace

class TestWindowPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainWindow();
    void libraryWindow();
    void aboutWindow();
    void errorBox();
    void fileChooser();
    void deleteConfirmation();
    void editDialog();
    void exportChooser();

private:
    // Runs the action, then, once a modal window of that name is on screen,
    // compares it with its reference picture, checks its text and closes it.
    void pictureOfModal(const char* objectName, const QString& name, const std::function<void()>& action);

    QPixmap grabShown(QWidget* window);
    void compareWithReference(QWidget* window, const QString& name);
    void checkText(QWidget* window);

    QTemporaryDir m_folder;
    QString m_output;
    QString m_references;
    QString m_scale;
    std::unique_ptr<TADOConnection> m_connection;
    ConnectionSettings m_settings;
};

void TestWindowPictures::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    setUpDesktopApplication(*qApp);
    installWindowFonts();
    m_output = qEnvironmentVariable("VELMORA_SCREENSHOTS");
    m_references = QStringLiteral(VELMORA_REFERENCE_PICTURES);
    QVERIFY2(!m_output.isEmpty(), "VELMORA_SCREENSHOTS names the output folder");
    QVERIFY(QDir().mkpath(m_output));
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    m_scale = QString::number(qRound(scale * 100));

    const QString path = m_folder.filePath("demo.sqlite");
    CatalogueSchema::createSqliteCatalogue(path, true);
    {
        // This machine's list, and a site whose name holds a line break
        // (the console's import lets one through) at the top of both panels.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pictures"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) "
                       "values ('两行的\n名称', 'www.two-lines.example', '学习工具', '知识社区', 100000, 100000)"));
        QVERIFY(q.exec("insert into UsersM(UserID, UserNetName, UserNetRuL, Calling, Remark, UserName, UseCount) "
                       "values ('PICTURE-DRIVE', '新浪', 'http://www.sina.com.cn', '门户', '不推荐', '', 0)"));
        QVERIFY(q.exec("insert into UsersM(UserID, UserNetName, UserNetRuL, Calling, Remark, UserName, UseCount) "
                       "values ('PICTURE-DRIVE', '百度', 'www.baidu.com', '搜索', '允许推荐', '', 0)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pictures"));
    m_settings = CatalogueLocation::parse("sqlite:" + path).settings;
    m_connection = std::make_unique<TADOConnection>(m_settings);
    qputenv("VELMORA_TEST_HARDDRIVEID", "PICTURE-DRIVE");
}

void TestWindowPictures::cleanupTestCase()
{
    m_connection.reset();
}

QPixmap TestWindowPictures::grabShown(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return {};
    // Paint now and hand the result to the server before its pixels are read.
    window->repaint();
    QCoreApplication::processEvents();
    return window->screen()->grabWindow(window->winId());
}

void TestWindowPictures::compareWithReference(QWidget* window, const QString& name)
{
    const QPixmap picture = grabShown(window);
    QVERIFY(!picture.isNull());
    const QString file = QStringLiteral("%1-%2.png").arg(name, m_scale);
    const QString shot = QDir(m_output).filePath(file);
    QVERIFY2(picture.save(shot, "PNG"), qPrintable(shot));
    qInfo("saved %s", qPrintable(shot));

    const QString referencePath = QDir(m_references).filePath(file);
    if (!qEnvironmentVariableIsEmpty("VELMORA_UPDATE_PICTURES")) {
        QFile::remove(referencePath);
        QVERIFY(QFile::copy(shot, referencePath));
    }
    const QImage reference(referencePath);
    QVERIFY2(!reference.isNull(), qPrintable("no reference picture " + referencePath + "; this run's is " + shot));
    const QImage now = picture.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage then = reference.convertToFormat(QImage::Format_RGB32);
    QVERIFY2(now.size() == then.size(),
             qPrintable(QStringLiteral("%1: %2x%3, the reference %4x%5").arg(shot).arg(now.width()).arg(now.height())
                            .arg(then.width()).arg(then.height())));
    QImage difference(now.size(), QImage::Format_RGB32);
    difference.fill(Qt::white);
    qint64 changed = 0;
    for (int y = 0; y < now.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(now.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(then.constScanLine(y));
        for (int x = 0; x < now.width(); ++x) {
            if (std::abs(qRed(a[x]) - qRed(b[x])) > kChannelTolerance ||
                std::abs(qGreen(a[x]) - qGreen(b[x])) > kChannelTolerance ||
                std::abs(qBlue(a[x]) - qBlue(b[x])) > kChannelTolerance) {
                ++changed;
                difference.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    const qint64 allowed = qint64(kChangedShare * now.width() * now.height());
    if (changed > allowed) {
        const QString diff = QDir(m_output).filePath(QStringLiteral("%1-%2-difference.png").arg(name, m_scale));
        difference.save(diff, "PNG");
        QFAIL(qPrintable(QStringLiteral("%1 differs from %2 in %3 pixels (%4 allowed); changes in %5")
                             .arg(shot, referencePath).arg(changed).arg(allowed).arg(diff)));
    }
}

// No label's text is cut at its top or bottom edge (it covers as many rows
// as when drawn unclipped, give or take the smoothing of its edges) or
// touches another's,
// and no text on screen is English.
void TestWindowPictures::checkText(QWidget* window)
{
    QList<QPair<QLabel*, QRect>> drawn;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().trimmed().isEmpty() || label->wordWrap())
            continue;
        QVERIFY2(!holdsEnglish(label->text()), qPrintable(label->objectName() + ": " + label->text()));
        const QRect ink = inkOf(label);
        if (ink.isNull())
            continue;
        const QRect box = label->geometry();
        QVERIFY2(ink.height() >= unclippedRows(label) - 2,
                 qPrintable(QStringLiteral("%1 \"%2\" is cut: its text spans rows %3..%4 of %5..%6, %7 rows when whole")
                                .arg(label->objectName(), label->text()).arg(ink.top()).arg(ink.bottom())
                                .arg(box.top()).arg(box.bottom()).arg(unclippedRows(label))));
        for (const auto& [other, otherInk] : drawn) {
            if (other->parentWidget() != label->parentWidget())
                continue;
            QVERIFY2(!ink.adjusted(-1, -1, 1, 1).intersects(otherInk),
                     qPrintable(QStringLiteral("\"%1\" touches \"%2\"").arg(label->text(), other->text())));
        }
        drawn << qMakePair(label, ink);
    }
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* model = view->model();
        if (!model || !view->isVisibleTo(window))
            continue;
        for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
            const QString header = model->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(!holdsEnglish(header), qPrintable(view->objectName() + ": " + header));
            for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 20); ++row) {
                const QString cell = model->index(row, column, view->rootIndex()).data().toString();
                if (column > 0) // names of files and sites are the user's
                    QVERIFY2(!holdsEnglish(cell), qPrintable(view->objectName() + ": " + cell));
            }
        }
    }
}

void TestWindowPictures::mainWindow()
{
    MessageCapture messages;
    TFMain window(m_settings);
    QVERIFY(WindowDriving::showFirstTime(&window));
    QCOMPARE(messages.texts(), QStringList());
    const auto* first = WindowDriving::child<TsuiURLLabel>(&window, "suiURLLabel1");
    QCOMPARE(first->text(), QStringLiteral("两行的\n名称"));
    QCOMPARE(TsuiURLLabel::oneLine(first->text()), QStringLiteral("两行的 名称"));
    compareWithReference(&window, "main-window");
    checkText(&window);

    // Each status panel leaves its text a line's room inside its frame.
    auto* bar = WindowDriving::child<QStatusBar>(&window, "StatusBar1");
    for (QLabel* panel : bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        QVERIFY2(bar->rect().contains(panel->geometry()), qPrintable(panel->objectName()));
        QVERIFY2(panel->contentsRect().height() >= panel->fontMetrics().height() - 2,
                 qPrintable(QStringLiteral("%1: %2 rows for a line of %3").arg(panel->objectName())
                                .arg(panel->contentsRect().height()).arg(panel->fontMetrics().height())));
    }

    // The grid's header is drawn across the grid's width: right of the last
    // column it has the colour of a header section, not of the grid.
    auto* grid = WindowDriving::child<QTableView>(&window, "DBGrid1");
    QHeaderView* header = grid->horizontalHeader();
    const int lastEnd = header->sectionViewportPosition(1) + header->sectionSize(1);
    QVERIFY(lastEnd < header->viewport()->width() - 8);
    const QImage drawn = header->viewport()->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    // Each row of the header, the section's edges included, looks the same
    // in the last section and beyond it.
    QStringList inSection;
    QStringList beyond;
    for (int y = 0; y < drawn.height(); ++y) {
        inSection << drawn.pixelColor(int((lastEnd - 6) * ratio), y).name();
        beyond << drawn.pixelColor(drawn.width() - int(6 * ratio), y).name();
    }
    QCOMPARE(beyond, inSection);
}

void TestWindowPictures::libraryWindow()
{
    MessageCapture messages;
    LaunchCapture launches;
    TFKorvath window(*m_connection);
    QVERIFY(WindowDriving::showFirstTime(&window));
    auto* tree = WindowDriving::child<QTreeWidget>(&window, "TreeView1");
    QVERIFY(tree->topLevelItemCount() > 0);
    QTreeWidgetItem* group = tree->topLevelItem(tree->topLevelItemCount() - 1);
    QVERIFY(group->childCount() > 0);
    QVERIFY(WindowDriving::clickNode(tree, group->child(0)));
    WindowDriving::child<QPlainTextEdit>(&window, "Memo1")->setPlainText(QStringLiteral("希望增加更多的学习网站。"));
    QCOMPARE(messages.texts(), QStringList());
    compareWithReference(&window, "library-window");
    checkText(&window);
}

void TestWindowPictures::aboutWindow()
{
    MessageCapture messages;
    TFAboud window(*m_connection);
    QVERIFY(WindowDriving::showFirstTime(&window));
    QCOMPARE(messages.texts(), QStringList());
    compareWithReference(&window, "about-window");
    checkText(&window);
}

void TestWindowPictures::errorBox()
{
    const Failure failure(QStringLiteral("ADOQuery4: connection to server at \"db.example.cn\" (10.0.0.5), port 5432 "
                                         "failed: Connection refused\n\tIs the server running on that host and "
                                         "accepting TCP/IP connections?\nQPSQL: Unable to connect"),
                          Failure::Kind::Unreachable);
    const auto box = MessageBoxes::build({MessageBoxes::kApplicationTitle, FailureWording::message(failure),
                                          MessageBoxes::Icon::Error});
    box->show();
    compareWithReference(box.get(), "error-box");
    QVERIFY(!box->text().contains(QLatin1String("ADOQuery4")));
    box->close();
}

// Qt's own file dialog, in Chinese whatever the locale the test runs in:
// its type column, its dates and its filter. Its picture is kept for a
// person to look at; its dates change from run to run.
void TestWindowPictures::fileChooser()
{
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath("Documents/收藏"));
    QFile file(QDir(home.path()).filePath("Documents/bookmarks.html"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL></DL>\n");
    file.close();
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    BookmarkFileChooser::forgetLastFolder();

    QStringList sizes;
    QStringList types;
    QStringList dates;
    QString filter;
    bool seen = false;
    auto* timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser || !QTest::qWaitForWindowExposed(chooser))
            return;
        auto* list = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!list || list->model()->rowCount(list->rootIndex()) < 2)
            return; // the folder is still being read
        timer->stop();
        list->setVisible(true);
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            sizes << list->model()->index(row, 1, list->rootIndex()).data().toString();
            types << list->model()->index(row, 2, list->rootIndex()).data().toString();
            dates << list->model()->index(row, 3, list->rootIndex()).data().toString();
        }
        filter = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
        const QPixmap picture = grabShown(chooser);
        picture.save(QDir(m_output).filePath(QStringLiteral("import-chooser-%1.png").arg(m_scale)), "PNG");
        seen = true;
        chooser->reject();
    });
    timer->start();
    BookmarkFileChooser::openFile(nullptr, QStringLiteral("导入收藏夹"));
    delete timer;
    qputenv("HOME", previousHome);
    BookmarkFileChooser::forgetLastFolder();

    QVERIFY(seen);
    QCOMPARE(filter, QStringLiteral("收藏夹文件"));
    QVERIFY2(types.contains(QStringLiteral("文件夹")), qPrintable(types.join(" | ")));
    QVERIFY2(types.contains(QStringLiteral("HTML 文档")), qPrintable(types.join(" | ")));
    for (const QString& text : sizes + types)
        QVERIFY2(!holdsEnglish(text), qPrintable(text));
    for (const QString& date : dates)
        QVERIFY2(!holdsEnglish(date) && !date.isEmpty(), qPrintable(date));
}

void TestWindowPictures::pictureOfModal(const char* objectName, const QString& name, const std::function<void()>& action)
{
    bool seen = false;
    QString failure;
    auto* timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window->objectName() != QLatin1String(objectName) || !QTest::qWaitForWindowExposed(window))
            return;
        timer->stop();
        seen = true;
        // A failure inside the modal loop is kept and reported after it.
        [&] {
            compareWithReference(window, name);
            if (QTest::currentTestFailed())
                return;
            checkText(window);
        }();
        if (QTest::currentTestFailed())
            failure = name + QStringLiteral(" failed inside its window");
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    });
    timer->start();
    action();
    delete timer;
    QVERIFY2(seen, qPrintable(name + " was not shown"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The question before sites are removed, over the main window.
void TestWindowPictures::deleteConfirmation()
{
    MessageCapture messages;
    TFMain window(m_settings);
    QVERIFY(WindowDriving::showFirstTime(&window));
    auto* grid = WindowDriving::child<QTableView>(&window, "DBGrid1");
    grid->selectRow(0);
    grid->setFocus();
    pictureOfModal("SiteRemoveConfirmation", "delete-confirmation",
                   [&] { WindowDriving::child<QAction>(&window, "SiteRemove")->trigger(); });
    QCOMPARE(messages.texts(), QStringList());
}

// "修改…" with a site's texts in its fields.
void TestWindowPictures::editDialog()
{
    SiteEditDialog dialog(QStringLiteral("百度一下，你就知道"), QStringLiteral("https://www.baidu.com/"),
                          QStringLiteral("搜索/常用"));
    dialog.show();
    compareWithReference(&dialog, "edit-dialog");
    checkText(&dialog);
}

// The export's file chooser in an empty documents folder at a fixed path,
// so that its picture is the same from run to run.
void TestWindowPictures::exportChooser()
{
    const QString homePath = QStringLiteral("/tmp/velmora-pictures-home-%1").arg(m_scale);
    QDir(homePath).removeRecursively();
    QVERIFY(QDir().mkpath(homePath + "/Documents"));
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", homePath.toUtf8());
    BookmarkFileChooser::forgetLastFolder();
    pictureOfModal("BookmarkFileChooser", "export-chooser", [] {
        BookmarkFileChooser::saveFile(nullptr, QStringLiteral("导出收藏夹"), QStringLiteral("velmora-bookmarks.html"));
    });
    qputenv("HOME", previousHome);
    BookmarkFileChooser::forgetLastFolder();
    QDir(homePath).removeRecursively();
}

QTEST_MAIN(TestWindowPictures)
#include "test_window_pictures.moc"
