#pragma once

#include <QSortFilterProxyModel>
#include <QString>

class TADOQuery;

// The grid's view of the machine's list: the rows that answer the search
// (SiteSearch), and the cells offered for editing in place. An edit is not
// written here: it is handed on through editRequested, and the list is read
// again once the catalogue has it.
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

signals:
    void editRequested(int listRow, int column, const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    const TADOQuery& m_list;
    QString m_search;
};
