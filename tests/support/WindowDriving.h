#pragma once

// Driving the real widgets of a window from a test: named children, the
// first show, menu actions, tree nodes, grid rows, status panels and modal
// openings. Every GUI test reaches its windows through these.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace WindowDriving {

// Records a failure of the running test naming the missing child, then ends
// the test run: a renamed control never passes as an absent one, nor
// crashes on a null pointer.
[[noreturn]] void failMissingChild(const QObject* parent, const QString& name, const char* type);

// The child of that name and type.
template <typename Child>
Child* child(const QObject* parent, const QString& name)
{
    auto* found = parent->findChild<Child*>(name);
    if (!found)
        failMissingChild(parent, name, Child::staticMetaObject.className());
    return found;
}

// Shows a window that has never been shown, so its first-show work (start
// page, category tree, version notice) runs exactly once, and makes it the
// active window where the platform allows. False, with a warning, when the
// window was shown before or never reached the screen.
bool showFirstTime(QWidget* window);

// Triggers the window's action of that name; fails the test when the action
// is missing or disabled, so that a lost menu item cannot pass unnoticed.
bool triggerAction(QWidget* window, const QString& name);

// The tree's nodes as text, groups separated by " | ", each group as
// "group: category, category"; a group without categories reads "group:".
QString treeText(const QTreeWidget* tree);

QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& group, const QString& category = QString());

// A left click on a node, where a user would click it. A category's group is
// expanded first so that the node is on screen.
bool clickNode(QTreeWidget* tree, QTreeWidgetItem* node);

// A click on a row, which makes it the current row.
bool clickRow(QTableView* grid, int row);

// A double-click on a row, as a user makes it: a click, then the double-click.
bool doubleClickRow(QTableView* grid, int row);

// A double-click in the grid's empty area below its rows.
void doubleClickEmptyGrid(QTableView* grid);

// The first column of every row the grid shows.
QStringList gridColumnTexts(const QTableView* grid, int column = 0);

// The texts of the window's status panels (StatusBar1), left to right.
QStringList statusPanels(const QWidget* window);

// Runs `open`, which shows a window modally and returns when it has closed;
// `whileOpen` runs inside the modal loop and gets the open modal window,
// which is closed afterwards. Returns false when no modal window appeared.
bool whileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& whileOpen);

} // namespace WindowDriving
