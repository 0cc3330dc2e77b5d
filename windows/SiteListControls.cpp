/*
 * Wires the main window's grid, menus and status bar to SiteListStore, SiteListUndo and
 * SiteListFilter. The grid shows the filter's rows, so each handler maps grid rows to list rows
 * through m_filter before reading a Site. An edit or removal first goes through m_store, then is
 * recorded in m_undo, and the list is reloaded with the affected row made current. The status
 * bar's first panel is borrowed for short messages and given back by a timer or by a later search.
 */
#include "SiteListControls.h"

#include "DefaultErrorHandler.h"
#include "MessageBoxes.h"
#include "SiteEditDialog.h"
#include "SiteListFilter.h"
#include "StatusPanels.h"
#include "TADOConnection.h"
#include "TADOQuery.h"
#include "TDataSource.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace {

// tellDone keeps its message up for 6 × 1000 = 6000 ms.
constexpr int kStatusSeconds = 6;

// Runs a handler through the default error handler; a refused change is
// told in a plain message box.
template <typename Body>
void runHandler(Body&& body)
{
    // A Refusal is caught inside the body given to DefaultErrorHandler::run, so it ends as a plain
    // message. Any other exception reaches the default handler.
    DefaultErrorHandler::run([&] {
        try {
            body();
        } catch (const Refusal& refusal) {
            MessageBoxes::showMessage(refusal.text());
        }
    });
}

} // namespace

// m_store is built over *m_work, which is only valid because m_work is declared before m_store in
// the class.
SiteListControls::SiteListControls(const Parts& parts)
    : m_parts(parts),
      m_work(std::make_unique<TADOQuery>(*parts.connection, QStringLiteral("SiteListQuery"), 30)),
      m_store(*m_work, parts.connection->settings().server),
      m_filter(new SiteListFilter(*parts.list, this)),
      m_menu(new QMenu(parts.grid)),
      m_statusTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("SiteListControls"));
    QTableView* grid = m_parts.grid;
    // From here on, the grid's row numbers are the filter's rows, not the list's.
    m_parts.source->attach(grid, m_filter);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only the edit key (F2) starts an in-place edit. Double-click and typing do not.
    grid->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // The grid's own filter catches the Menu key.
    grid->installEventFilter(this);
    // Rows new to the grid (an addition, an import, sites put back) are
    // selected, the first of them current.
    connect(m_filter, &SiteListFilter::rowsArrived, this, [this](const QList<qlonglong>& ids) {
        // makeCurrent ignores a row outside the grid, so an arrival that the current search hides
        // changes nothing.
        makeCurrent(m_filter->gridRowOf(ids.constFirst()));
    });
    // The queued connection applies the edit from the event loop after the filter's emitting call
    // has returned, not inside it.
    connect(m_filter, &SiteListFilter::editRequested, this,
            [this](int row, int column, const QString& text) { runHandler([&] { editInPlace(row, column, text); }); },
            Qt::QueuedConnection);

    m_menu->setObjectName(QStringLiteral("SiteListMenu"));
    QAction* open = m_menu->addAction(QStringLiteral("打开网站(&O)"));
    open->setObjectName(QStringLiteral("SiteOpen"));
    connect(open, &QAction::triggered, this, [this] { DefaultErrorHandler::run([this] { m_parts.open(); }); });
    // The entries with a key of their own show it; the keys work in the grid.
    const auto withKey = [grid](QAction* action, const QKeySequence& key) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        grid->addAction(action);
        return action;
    };
    m_menu->addAction(withKey(addAction(QStringLiteral("SiteEdit"), QStringLiteral("修改(&M)…"), &SiteListControls::editInDialog),
                              QKeySequence(Qt::CTRL | Qt::Key_E)));
    m_menu->addAction(withKey(addAction(QStringLiteral("SiteRemove"), QStringLiteral("删除(&D)"), &SiteListControls::removeSelected),
                              QKeySequence::Delete));
    m_menu->addAction(withKey(addAction(QStringLiteral("SiteCopyAddress"), QStringLiteral("复制网址(&C)"), &SiteListControls::copyAddress),
                              QKeySequence::Copy));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex clicked = m_parts.grid->indexAt(at);
        // A right click inside the selection keeps it, so the menu acts on every selected row. A
        // click on an unselected row moves the current row there first.
        if (clicked.isValid() && !m_parts.grid->selectionModel()->isRowSelected(clicked.row(), QModelIndex()))
            m_parts.grid->setCurrentIndex(clicked);
        m_menu->popup(m_parts.grid->viewport()->mapToGlobal(at));
    });

    QAction* undo = addAction(QStringLiteral("SiteUndo"), QStringLiteral("撤销"), &SiteListControls::undo);
    undo->setShortcut(QKeySequence::Undo);
    // Added to the window with the default window shortcut context, Ctrl+Z works wherever the
    // focus is in the window.
    m_parts.window->addAction(undo);

    QAction* find = addAction(QStringLiteral("SiteFind"), QStringLiteral("查找(&F)…"), &SiteListControls::showFindBar);
    find->setShortcut(QKeySequence::Find);
    const QList<QAction*> entries = m_parts.fileMenu->actions();
    // insertAction with a null "before" appends, which covers an empty menu.
    m_parts.fileMenu->insertAction(entries.isEmpty() ? nullptr : entries.constFirst(), find);

    buildFindBar();
    m_statusTimer->setSingleShot(true);
    connect(m_statusTimer, &QTimer::timeout, this, &SiteListControls::restStatus);
}

SiteListControls::~SiteListControls() = default;

// Actions are parented to the window. Every handler runs through runHandler, so a Refusal shows as
// a message.
QAction* SiteListControls::addAction(const QString& name, const QString& text, void (SiteListControls::*handler)())
{
    auto* action = new QAction(text, m_parts.window);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, handler] { runHandler([&] { (this->*handler)(); }); });
    return action;
}

void SiteListControls::buildFindBar()
{
    QTableView* grid = m_parts.grid;
    // The bar is a sibling laid over the grid's bottom edge. Its place is taken from the grid's
    // geometry at this moment. Example: a font height of 17 gives a 29-pixel bar whose top is 29
    // pixels above the grid's bottom.
    m_findBar = new QFrame(grid->parentWidget());
    m_findBar->setObjectName(QStringLiteral("SiteFindBar"));
    m_findBar->setFrameShape(QFrame::StyledPanel);
    m_findBar->setAutoFillBackground(true);
    const int height = grid->fontMetrics().height() + 12;
    m_findBar->setGeometry(grid->x(), grid->y() + grid->height() - height, grid->width(), height);
    auto* row = new QHBoxLayout(m_findBar);
    row->setContentsMargins(3, 2, 3, 2);
    row->addWidget(new QLabel(QStringLiteral("查找："), m_findBar));
    m_findField = new QLineEdit(m_findBar);
    m_findField->setObjectName(QStringLiteral("SiteSearchField"));
    m_findField->setPlaceholderText(QStringLiteral("名称、网址、行业或拼音"));
    m_findField->setClearButtonEnabled(true);
    m_findField->installEventFilter(this);
    row->addWidget(m_findField);
    // Each keystroke filters again, which makes the search live.
    connect(m_findField, &QLineEdit::textChanged, this, [this](const QString& text) { runHandler([&] { search(text); }); });
    m_findBar->hide();
}

bool SiteListControls::eventFilter(QObject* watched, QEvent* event)
{
    // Clearing the field emits textChanged, so search("") restores the full list before the bar
    // hides.
    if (watched == m_findField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_findField->clear();
        m_findBar->hide();
        m_parts.grid->setFocus();
        return true;
    }
    // The Menu key opens the same context menu as a right click.
    if (watched == m_parts.grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu) {
        // With no current cell the rectangle is invalid, and the menu opens at the viewport's
        // top-left corner.
        const QRect cell = m_parts.grid->visualRect(m_parts.grid->currentIndex());
        // Emitting the grid's own signal reuses the right-click handler, including its row check.
        emit m_parts.grid->customContextMenuRequested(cell.isValid() ? cell.center() : QPoint(0, 0));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- reading the grid ----------------------------------------------------------

Site SiteListControls::currentSite() const
{
    const QModelIndex current = m_parts.grid->currentIndex();
    // This throws when there is no current row, which ends the handler before anything is changed.
    if (!current.isValid())
        throw Failure(QStringLiteral("没有选中网站。"));
    return SiteListStore::siteAt(*m_parts.list, m_filter->listRow(current.row()));
}

QList<Site> SiteListControls::selectedSites() const
{
    QList<Site> sites;
    QModelIndexList rows = m_parts.grid->selectionModel()->selectedRows();
    // QModelIndex ordering compares row first, so the sites come top to bottom however they were
    // clicked.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& row : rows)
        sites << SiteListStore::siteAt(*m_parts.list, m_filter->listRow(row.row()));
    // With no selection the current row is used, which throws if there is none.
    if (sites.isEmpty())
        sites << currentSite();
    return sites;
}

// ---- editing ---------------------------------------------------------------------

void SiteListControls::editInPlace(int listRow, int column, const QString& text)
{
    const Site before = SiteListStore::siteAt(*m_parts.list, listRow);
    Site wanted = before;
    (column == 0 ? wanted.name : wanted.address) = text;
    applyEdit(before, wanted);
}

void SiteListControls::editInDialog()
{
    const Site before = currentSite();
    Site wanted = before;
    // A change the list's rules refuse is told, and the dialog comes back
    // with what was typed, until it is accepted or cancelled.
    for (;;) {
        SiteEditDialog dialog(wanted.name, wanted.address, wanted.trade, m_parts.window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        wanted.name = dialog.name();
        wanted.address = dialog.address();
        wanted.trade = dialog.trade();
        try {
            applyEdit(before, wanted);
            return;
        } catch (const Refusal& refusal) {
            MessageBoxes::showMessage(refusal.text());
        }
    }
}

void SiteListControls::applyEdit(const Site& before, const Site& wanted)
{
    const Site after = m_store.edit(*m_parts.machine, before, wanted);
    // When the store's result matches before in all three texts, no undo entry, reload or message
    // is made.
    if (after.name == before.name && after.address == before.address && after.trade == before.trade)
        return;
    m_undo.recordEdit(before, after);
    reloadShowing(after.id);
    tellDone(QStringLiteral("已修改“%1”，按 Ctrl+Z 撤销").arg(after.name));
}

// ---- removing ----------------------------------------------------------------------

bool SiteListControls::confirmRemoval(int count)
{
    QMessageBox box(QMessageBox::Question, MessageBoxes::kApplicationTitle,
                    QStringLiteral("确定要删除选中的 %1 个网站吗？").arg(count), QMessageBox::NoButton, m_parts.window);
    box.setObjectName(QStringLiteral("SiteRemoveConfirmation"));
    QPushButton* yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter confirms and Escape cancels. Anything other than a click on 确定 counts as no.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void SiteListControls::removeSelected()
{
    const QList<Site> sites = selectedSites();
    if (!confirmRemoval(int(sites.size())))
        return;
    // Rows are looked up before removal, while the ids still exist. The smallest one is kept.
    int firstRow = m_filter->gridRowOf(sites.constFirst().id);
    for (const Site& site : sites)
        firstRow = qMin(firstRow, m_filter->gridRowOf(site.id));
    m_store.remove(*m_parts.machine, sites);
    m_undo.recordRemoval(sites);
    reloadShowing(0);
    // The cursor moves on to the row after the removed ones (now in their place).
    makeCurrent(qBound(0, firstRow, m_filter->rowCount() - 1));
    tellDone(QStringLiteral("已删除 %1 个网站，按 Ctrl+Z 撤销").arg(sites.size()));
}

// ---- undo, copy ------------------------------------------------------------------------

void SiteListControls::undo()
{
    if (m_undo.isEmpty())
        return;
    // The id is read before undo(), which consumes the newest entry. undo() returns the text for
    // the status bar.
    const qlonglong edited = m_undo.newestEditedId();
    const QString done = m_undo.undo(m_store, *m_parts.machine);
    reloadShowing(edited);
    tellDone(done);
}

void SiteListControls::copyAddress()
{
    // Only the current row's address is copied, even when several rows are selected.
    QApplication::clipboard()->setText(currentSite().address);
}

// ---- finding ------------------------------------------------------------------------------

void SiteListControls::showFindBar()
{
    m_findBar->show();
    m_findBar->raise();
    m_findField->setFocus();
    // Selecting the old search text lets new typing replace it.
    m_findField->selectAll();
}

void SiteListControls::search(const QString& text)
{
    m_filter->setSearch(text);
    // After every keystroke the first match becomes current.
    if (m_filter->rowCount() > 0)
        m_parts.grid->setCurrentIndex(m_filter->index(0, 0));
    if (!text.trimmed().isEmpty() && m_filter->rowCount() == 0) {
        // Stopping the timer keeps an earlier tellDone timeout from overwriting the not-found
        // text. The text stays until a search finds rows or is emptied.
        m_statusTimer->stop();
        // The resting text is captured only on the first borrow, so stacked messages still restore
        // the panel's own text.
        if (!m_statusBorrowed)
            m_restingStatus = m_parts.status->text(0);
        m_statusBorrowed = true;
        m_parts.status->setText(0, QStringLiteral("没有找到“%1”").arg(text.trimmed()));
    } else if (m_statusBorrowed && !m_statusTimer->isActive()) {
        restStatus();
    }
}

// ---- the list and the status bar --------------------------------------------------------

void SiteListControls::reloadShowing(qlonglong id)
{
    // The reload replaces the list's rows. The row is then found again by id rather than by
    // position.
    m_parts.reload();
    makeCurrent(m_filter->gridRowOf(id));
}

void SiteListControls::makeCurrent(int gridRow)
{
    // Negative or too-large rows, such as an id the search hides, are ignored.
    if (gridRow < 0 || gridRow >= m_filter->rowCount())
        return;
    // Selected alone, whatever modifier keys are held (Ctrl of Ctrl+Z).
    const QModelIndex cell = m_filter->index(gridRow, qMax(0, m_parts.grid->currentIndex().column()));
    m_parts.grid->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SiteListControls::tellDone(const QString& text)
{
    if (!m_statusBorrowed)
        m_restingStatus = m_parts.status->text(0);
    m_statusBorrowed = true;
    m_parts.status->setText(0, text);
    // Restarting the timer gives each new message the full six seconds.
    m_statusTimer->start(kStatusSeconds * 1000);
}

void SiteListControls::restStatus()
{
    // A timeout after search has already restored the panel does nothing.
    if (!m_statusBorrowed)
        return;
    m_statusBorrowed = false;
    m_parts.status->setText(0, m_restingStatus);
}

QList<int> SiteListControls::listRowsInShownOrder() const
{
    return m_filter->listRowsInShownOrder();
}
