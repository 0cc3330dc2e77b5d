#pragma once

#include "SiteSearch.h"

#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>

class TADOQuery;

// The grid's view of the machine's list: the rows that answer the search
// (SiteSearch), and the cells offered for editing in place. An edit is not
// written here: it is handed on through editRequested, and the list is read
// again once the catalogue has it.
//
// The rows keep their places when the list is read again: the first reading
// sets the order (the start reads the list by visits); afterwards every row
// (by UsersMID) stays where it was shown, a row that comes back stands where
// it stood, and rows new to the grid follow at the end, in the order read.
class SiteListFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    SiteListFilter(const TADOQuery& list, QObject* parent = nullptr);

    void setSearch(const QString& query);
    QString search() const { return m_search; }

    // The row of the list's result shown in a grid row.
    int listRow(int gridRow) const;

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The UsersMID of a list row, 0 when the list has none.
    qlonglong rowId(int listRow) const;

    // The grid row showing the list row of this UsersMID, -1 when none does.
    int gridRowOf(qlonglong id) const;

    // Every list row, in the order the grid shows the rows (whether or not
    // the search hides some of them).
    QList<int> listRowsInShownOrder() const;

signals:
    void editRequested(int listRow, int column, const QString& text);
    // After a reading of the list: the rows the grid had not shown before
    // (none after the first reading).
    void rowsArrived(const QList<qlonglong>& ids);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void placeRows();
    SiteSearch::Site siteAt(int listRow) const;

    const TADOQuery& m_list;
    QString m_search;
    SiteSearch::Query m_query;
    QList<SiteSearch::Site> m_sites; // list row -> its texts, ready for the search
    QHash<qlonglong, qlonglong> m_places; // UsersMID -> place in the grid's order
    QList<qlonglong> m_listPlaces;        // list row -> place, for the current reading
    qlonglong m_nextPlace = 0;
    bool m_placedOnce = false;
};
