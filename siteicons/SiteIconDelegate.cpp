/*
 * Adds site icons to item views. install() makes a delegate for one column and redraws the view
 * whenever the delegate's icon set changes. initStyleOption() then puts the row's icon into each
 * cell it prepares. addSiteIconsSwitch() adds a checkable menu entry that switches the program's
 * shared icon set on and off.
 */
#include "SiteIconDelegate.h"

#include "SiteIcons.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QTimer>

SiteIconDelegate* SiteIconDelegate::install(QAbstractItemView* view, int column, AddressOf addressOf, SiteIcons* icons)
{
    // The delegate and the redraw timer are both children of the view, so they are deleted with
    // it.
    auto* delegate = new SiteIconDelegate(std::move(addressOf), view, icons);
    delegate->setObjectName(QStringLiteral("SiteIconDelegate"));
    view->setItemDelegateForColumn(column, delegate);
    // Icons arriving together are drawn in one go.
    auto* redraw = new QTimer(view);
    redraw->setSingleShot(true);
    redraw->setInterval(50);
    connect(redraw, &QTimer::timeout, view, [view] { view->viewport()->update(); });
    // The first change starts the 50 ms single-shot timer, and changes that come while it runs are
    // absorbed. Ten icons arriving within 50 ms therefore cause one viewport update.
    connect(&delegate->m_icons, &SiteIcons::changed, redraw, [redraw] {
        if (!redraw->isActive())
            redraw->start();
    });
    return delegate;
}

SiteIconDelegate::SiteIconDelegate(AddressOf addressOf, QObject* parent, SiteIcons* icons)
    : QStyledItemDelegate(parent), m_addressOf(std::move(addressOf)), m_icons(icons ? *icons : SiteIcons::shared())
{
}

void SiteIconDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Hidden icons or no address callback leave the cell exactly as the base delegate prepared it.
    if (!m_icons.shown() || !m_addressOf)
        return;
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = m_icons.icon(m_addressOf(index));
    option->decorationSize = QSize(16, 16);
}

QAction* addSiteIconsSwitch(QMenu* menu, QAction* before)
{
    auto* action = new QAction(QStringLiteral("显示网站图标"), menu);
    action->setObjectName(QStringLiteral("SiteIconsShown"));
    action->setCheckable(true);
    action->setChecked(SiteIcons::shared().shown());
    // The entry always drives the shared set, not an icon set that was passed to a delegate.
    QObject::connect(action, &QAction::toggled, action, [](bool on) { SiteIcons::shared().setShown(on); });
    menu->insertAction(before, action);
    return action;
}
