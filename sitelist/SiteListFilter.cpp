#include "SiteListFilter.h"

#include "SiteSearch.h"
#include "Snapshot.h"
#include "TADOQuery.h"

SiteListFilter::SiteListFilter(const TADOQuery& list, QObject* parent) : QSortFilterProxyModel(parent), m_list(list)
{
}

void SiteListFilter::setSearch(const QString& query)
{
    if (query == m_search)
        return;
    m_search = query;
    invalidateFilter();
}

int SiteListFilter::listRow(int gridRow) const
{
    return mapToSource(index(gridRow, 0)).row();
}

bool SiteListFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const Snapshot* snapshot = m_list.snapshot();
    if (!snapshot || m_search.isEmpty())
        return true;
    auto text = [&](const char* field) {
        const int column = snapshot->columnIndex(QString::fromLatin1(field));
        return column < 0 || sourceRow >= snapshot->rowCount() ? QString() : snapshot->text(sourceRow, column);
    };
    return SiteSearch::matches(m_search, text("UserNetName"), text("UserNetRuL"), text("Calling"));
}

Qt::ItemFlags SiteListFilter::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QSortFilterProxyModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsEditable : base;
}

QVariant SiteListFilter::data(const QModelIndex& index, int role) const
{
    return QSortFilterProxyModel::data(index, role == Qt::EditRole ? int(Qt::DisplayRole) : role);
}

bool SiteListFilter::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    if (text == data(index, Qt::DisplayRole).toString())
        return false;
    emit editRequested(mapToSource(index).row(), index.column(), text);
    return false;
}
