/*
 * Filters and orders the rows of the list's open result for the grid. placeRows runs on each
 * reading of the list: it caches each row's search texts and gives the row a place, which lessThan
 * sorts by. setSearch reparses the query and refilters against those cached texts. Edits made in
 * the grid go out through editRequested instead of into the model.
 */
#include "SiteListFilter.h"

#include "SiteSearch.h"
#include "Snapshot.h"
#include "TADOQuery.h"

#include <algorithm>

SiteListFilter::SiteListFilter(const TADOQuery& list, QObject* parent) : QSortFilterProxyModel(parent), m_list(list)
{
    // The grid's data source resets on the same signal, before this runs.
    connect(&m_list, &TADOQuery::opened, this, &SiteListFilter::placeRows);
    // Places must exist before sort(0) switches sorting on, because lessThan reads them.
    placeRows();
    sort(0);
}

qlonglong SiteListFilter::rowId(int listRow) const
{
    const Snapshot* snapshot = m_list.snapshot();
    const int column = snapshot ? snapshot->columnIndex(QStringLiteral("UsersMID")) : -1;
    if (column < 0 || listRow < 0 || listRow >= snapshot->rowCount())
        return 0;
    bool ok = false;
    const qlonglong id = snapshot->toInteger(listRow, column, &ok);
    return ok ? id : 0;
}

int SiteListFilter::gridRowOf(qlonglong id) const
{
    // Scans the grid rows one by one; an id of 0 never matches.
    for (int row = 0; id != 0 && row < rowCount(); ++row)
        if (rowId(listRow(row)) == id)
            return row;
    return -1;
}

void SiteListFilter::placeRows()
{
    const Snapshot* snapshot = m_list.snapshot();
    const int rows = snapshot ? snapshot->rowCount() : 0;
    const bool first = !m_placedOnce;
    // The first reading is the first one that has a result; until then no rowsArrived is sent.
    m_placedOnce = m_placedOnce || snapshot != nullptr;
    QList<qlonglong> arrived;
    m_listPlaces.clear();
    m_sites.clear();
    for (int row = 0; row < rows; ++row) {
        m_sites << siteAt(row);
        const qlonglong id = rowId(row);
        auto known = m_places.constFind(id);
        // A row without a UsersMID gets a new place on every reading and is never remembered or
        // reported. Example: ids 7 and 9 are placed at 0 and 1. A later reading of 9, 12, 7 keeps
        // 9 at 1 and 7 at 0 and gives 12 place 2, so the grid shows 7, 9, 12.
        if (id == 0 || known == m_places.constEnd()) {
            const qlonglong place = m_nextPlace++;
            if (id != 0) {
                m_places.insert(id, place);
                arrived << id;
            }
            m_listPlaces << place;
        } else {
            m_listPlaces << known.value();
        }
    }
    invalidate();
    if (!first && !arrived.isEmpty())
        emit rowsArrived(arrived);
}

QList<int> SiteListFilter::listRowsInShownOrder() const
{
    QList<int> rows;
    for (int row = 0; row < sourceModel()->rowCount(); ++row)
        rows << row;
    std::stable_sort(rows.begin(), rows.end(), [this](int l, int r) {
        // Rows read after the last placing are compared by list row.
        if (l >= m_listPlaces.size() || r >= m_listPlaces.size())
            return l < r;
        return m_listPlaces[l] < m_listPlaces[r];
    });
    return rows;
}

bool SiteListFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int l = left.row();
    const int r = right.row();
    if (l >= m_listPlaces.size() || r >= m_listPlaces.size())
        return l < r;
    return m_listPlaces[l] < m_listPlaces[r];
}

void SiteListFilter::setSearch(const QString& query)
{
    if (query == m_search)
        return;
    m_search = query;
    m_query = SiteSearch::Query(query);
    invalidateFilter();
}

int SiteListFilter::listRow(int gridRow) const
{
    return mapToSource(index(gridRow, 0)).row();
}

bool SiteListFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (m_query.isEmpty())
        return true;
    // Uses the texts cached by placeRows; a row beyond them is prepared on the spot.
    if (sourceRow < m_sites.size())
        return m_query.matches(m_sites[sourceRow]);
    return m_query.matches(siteAt(sourceRow));
}

SiteSearch::Site SiteListFilter::siteAt(int listRow) const
{
    const Snapshot* snapshot = m_list.snapshot();
    auto text = [&](const char* field) {
        const int column = snapshot ? snapshot->columnIndex(QString::fromLatin1(field)) : -1;
        return column < 0 || listRow >= snapshot->rowCount() ? QString() : snapshot->text(listRow, column);
    };
    return SiteSearch::prepare(text("UserNetName"), text("UserNetRuL"), text("Calling"));
}

Qt::ItemFlags SiteListFilter::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QSortFilterProxyModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsEditable : base;
}

QVariant SiteListFilter::data(const QModelIndex& index, int role) const
{
    // The editor opens with the shown text.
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
    // Always false: the model itself never changes, and the grid shows the new text only once the
    // list is read again.
    return false;
}
