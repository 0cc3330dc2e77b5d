#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QAction;
class QMenu;
class SiteIcons;

// Draws the site's icon before the name in a grid's name column, while
// site icons are shown; the address comes from the row.
class SiteIconDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using AddressOf = std::function<QString(const QModelIndex& index)>;

    // Becomes the view's delegate for that column, repainting the view when
    // an icon arrives.
    static SiteIconDelegate* install(QAbstractItemView* view, int column, AddressOf addressOf, SiteIcons* icons = nullptr);

    // Icons from the given set (the program's shared one by default).
    SiteIconDelegate(AddressOf addressOf, QObject* parent, SiteIcons* icons = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    AddressOf m_addressOf;
    SiteIcons& m_icons;
};

// The checkable "显示网站图标" entry (named "SiteIconsShown"), put in the
// menu before `before`; it turns showing and fetching icons on and off.
QAction* addSiteIconsSwitch(QMenu* menu, QAction* before);
