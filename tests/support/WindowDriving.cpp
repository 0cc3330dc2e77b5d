/*
 * Helpers that drive a window's real widgets as a user would: they send mouse events to the
 * on-screen centre of tree nodes and grid rows, trigger named actions, and read back tree, grid
 * and status bar texts. A missing child found through child() ends the test at once. The
 * interaction helpers only warn and return false, so the caller must check their result.
 * whileModal() queues a zero-delay timer before the modal opens, so the timer fires inside the
 * modal's own event loop.
 */
#include "WindowDriving.h"

#include <QLabel>
#include <QStatusBar>

#include <stdexcept>

namespace WindowDriving {

// qFail records the failure, and the throw then stops the caller so it never goes on with a null
// pointer.
void failMissingChild(const QObject* parent, const QString& name, const char* type)
{
    const QByteArray message = QStringLiteral("%1 has no %2 named %3")
                                   .arg(parent->objectName(), QLatin1String(type), name)
                                   .toUtf8();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
    throw std::logic_error(message.toStdString());
}

bool showFirstTime(QWidget* window)
{
    // This attribute is set by any earlier explicit show() or hide(), so a window hidden before it
    // was ever shown also counts as shown.
    if (window->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        qWarning("%s was shown before", qPrintable(window->objectName()));
        return false;
    }
    window->show();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowExposed(window)) {
        qWarning("%s was not exposed", qPrintable(window->objectName()));
        return false;
    }
    // An X server without a window manager may never activate it; the
    // offscreen platform of the test runs does at once.
    (void)QTest::qWaitForWindowActive(window, 1000);
    return true;
}

bool triggerAction(QWidget* window, const QString& name)
{
    auto* action = window->findChild<QAction*>(name);
    if (!action) {
        qWarning("no action named %s", qPrintable(name));
        return false;
    }
    if (!action->isEnabled()) {
        qWarning("action %s is disabled", qPrintable(name));
        return false;
    }
    action->trigger();
    return true;
}

QString treeText(const QTreeWidget* tree)
{
    // Only two levels are read: group "A" with children "x" and "y", plus group "B" with none,
    // give "A: x, y | B:".
    QStringList groups;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = tree->topLevelItem(g);
        QStringList categories;
        for (int c = 0; c < group->childCount(); ++c)
            categories << group->child(c)->text(0);
        groups << group->text(0) + QLatin1Char(':') +
                      (categories.isEmpty() ? QString() : QLatin1Char(' ') + categories.join(QStringLiteral(", ")));
    }
    return groups.join(QStringLiteral(" | "));
}

QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& group, const QString& category)
{
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* node = tree->topLevelItem(g);
        if (node->text(0) != group)
            continue;
        // An empty category asks for the group node itself. Otherwise each group with that text is
        // searched in order, and null comes back when none holds the category.
        if (category.isEmpty())
            return node;
        for (int c = 0; c < node->childCount(); ++c) {
            if (node->child(c)->text(0) == category)
                return node->child(c);
        }
    }
    return nullptr;
}

bool clickNode(QTreeWidget* tree, QTreeWidgetItem* node)
{
    if (!node)
        return false;
    // The parent is expanded first, because a collapsed child has no valid visual rect and the
    // click would be refused.
    if (node->parent())
        tree->expandItem(node->parent());
    tree->scrollToItem(node);
    const QRect rect = tree->visualItemRect(node);
    if (!rect.isValid())
        return false;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
}

namespace {

QRect rowRect(QTableView* grid, int row)
{
    // A row out of range gives an invalid index and so an invalid rect, which makes the click
    // helpers return false.
    const QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    return grid->visualRect(index);
}

} // namespace

bool clickRow(QTableView* grid, int row)
{
    const QRect rect = rowRect(grid, row);
    if (!rect.isValid())
        return false;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
}

bool doubleClickRow(QTableView* grid, int row)
{
    if (!clickRow(grid, row))
        return false;
    // The rect is taken again after the first click, which may have scrolled the view.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(grid, row).center());
    return true;
}

void doubleClickEmptyGrid(QTableView* grid)
{
    // The point is five pixels above the viewport's bottom edge, which lands below the rows only
    // when they do not fill the viewport.
    const QPoint below(grid->viewport()->width() / 2, grid->viewport()->height() - 5);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, below);
}

QStringList gridColumnTexts(const QTableView* grid, int column)
{
    QStringList texts;
    const QAbstractItemModel* model = grid->model();
    // Reads every row of the model, including rows scrolled out of view, as display text.
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

QStringList statusPanels(const QWidget* window)
{
    const auto* bar = child<QStatusBar>(window, QStringLiteral("StatusBar1"));
    QStringList texts;
    // Panels are numbered from 0 with no gaps. The first missing number ends the list, so Panel0,
    // Panel1 and Panel3 give two texts.
    for (int i = 0;; ++i) {
        const auto* panel = bar->findChild<QLabel*>(QStringLiteral("StatusBar1Panel%1").arg(i));
        if (!panel)
            return texts;
        texts << panel->text();
    }
}

bool whileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& whileOpen)
{
    bool done = false;
    bool sawModal = false;
    QTimer::singleShot(0, qApp, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        sawModal = modal != nullptr;
        if (modal) {
            whileOpen(modal);
            modal->close();
        }
        done = true;
    });
    open();
    // If open() did not block, the timer has already run, found no modal window, and the result is
    // false.
    if (!QTest::qWaitFor([&] { return done; }))
        return false;
    return sawModal;
}

} // namespace WindowDriving
