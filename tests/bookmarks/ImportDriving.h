#pragma once

// Driving the bookmark commands of the main window the way a user does:
// the file chooser (a typed path and Enter), the "导入收藏夹" window, and
// the progress dialog, each answered from inside its own modal loop.
#include "BookmarkSamples.h"
#include "WindowDriving.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QListWidget>
#include <QTreeWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace ImportDriving {

// Owns the answers still waiting for their window.
inline QObject& pendingAnswers()
{
    static QObject owner;
    return owner;
}

// Drops the answers whose window never came; each test case ends with it.
inline void cancelPending()
{
    qDeleteAll(pendingAnswers().findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly));
}

// Runs the action once the modal window of that type and name is on
// screen; polls from the event loop, so it also runs inside another modal
// window's loop.
template <typename Window>
void whenModal(const char* name, std::function<void(Window*)> action)
{
    auto* timer = new QTimer(&pendingAnswers());
    timer->setInterval(10);
    const QString objectName = QString::fromLatin1(name);
    QObject::connect(timer, &QTimer::timeout, [timer, action, objectName] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || window->objectName() != objectName)
            return;
        timer->stop();
        timer->deleteLater();
        action(window);
    });
    timer->start();
}

// What the main window's status bar shows after an import: the notice in
// its first panel, with every panel still on view (no message over them).
inline QString importNotice(QMainWindow* window)
{
    if (!window->statusBar()->currentMessage().isEmpty())
        return QStringLiteral("a message hides the panels: ") + window->statusBar()->currentMessage();
    return WindowDriving::child<QLabel>(window, "StatusBar1Panel0")->text();
}

// Types the path into the file chooser titled so and presses Enter.
inline void answerChooser(const QString& path, QString* seenTitle = nullptr, QString* proposed = nullptr)
{
    whenModal<QFileDialog>("BookmarkFileChooser", [=](QFileDialog* chooser) {
        if (seenTitle)
            *seenTitle = chooser->windowTitle();
        auto* edit = WindowDriving::child<QLineEdit>(chooser, "fileNameEdit");
        if (proposed)
            *proposed = QDir(chooser->directory()).filePath(edit->text());
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// The import window, as the user sees it when it opens.
struct Preview
{
    bool seen = false;
    QString summary;
    bool importIsDefault = false;
    int listedEntries = 0;
    QStringList stores;
    QString storesNote;
    QString notes;       // what the preview says below the summary, when shown
    QStringList actions; // per entry "name | address | trade | what happens to it"
};

// Reads the import window and presses "导入" (or closes it with "取消").
inline void answerImportWindow(Preview* preview, bool confirm = true,
                               std::function<void(QDialog*)> before = {})
{
    whenModal<QDialog>("BookmarkImportDialog", [=](QDialog* dialog) {
        if (before)
            before(dialog);
        preview->seen = true;
        preview->summary = WindowDriving::child<QLabel>(dialog, "summary")->text();
        preview->storesNote = WindowDriving::child<QLabel>(dialog, "storesLabel")->text();
        auto* importButton = WindowDriving::child<QPushButton>(dialog, "importButton");
        preview->importIsDefault = importButton->isDefault();
        auto* entries = WindowDriving::child<QTreeWidget>(dialog, "entries");
        preview->listedEntries = entries->topLevelItemCount();
        for (int i = 0; i < entries->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = entries->topLevelItem(i);
            preview->actions << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(" | ");
        }
        auto* notes = WindowDriving::child<QLabel>(dialog, "notes");
        if (!notes->isHidden())
            preview->notes = notes->text();
        auto* stores = WindowDriving::child<QListWidget>(dialog, "storeList");
        for (int i = 0; i < stores->count(); ++i)
            preview->stores << stores->item(i)->text();
        if (confirm && importButton->isEnabled())
            importButton->click();
        else
            dialog->reject();
    });
}

// Once the progress dialog has counted past the given value, runs the action.
inline void whenProgressPasses(int value, std::function<void(QProgressDialog*)> action, int* maximum = nullptr)
{
    whenModal<QProgressDialog>("importProgress", [=](QProgressDialog* progress) {
        if (maximum)
            *maximum = progress->maximum();
        auto* timer = new QTimer(&pendingAnswers());
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, [=] {
            if (progress->value() < value)
                return;
            timer->stop();
            timer->deleteLater();
            action(progress);
        });
        timer->start();
    });
}

inline void pressCancel(QProgressDialog* progress)
{
    for (QPushButton* button : progress->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("取消"))
            button->click();
}

} // namespace ImportDriving
