/*
 * A table model over the query's current snapshot. Grid columns are mapped to snapshot columns by
 * field name on every open and close. Query row changes move the grid, and grid row changes set
 * the query's row, mapped through an optional proxy.
 */
#include "TDataSource.h"

#include "FullWidthHeader.h"
#include "TADOQuery.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

TDataSource::TDataSource(TADOQuery& dataSet, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet), m_columns(std::move(columns))
{
    // Opening and closing both replace the snapshot, so both rebuild the column map. The
    // constructor's reset covers a query that is already open.
    connect(&m_dataSet, &TADOQuery::opened, this, &TDataSource::reset);
    connect(&m_dataSet, &TADOQuery::closed, this, &TDataSource::reset);
    connect(&m_dataSet, &TADOQuery::currentRowChanged, this, &TDataSource::followDataSet);
    reset();
}

void TDataSource::attach(QTableView* grid, QAbstractProxyModel* view)
{
    m_grid = grid;
    m_view = view;
    // Only a header that is not yet full-width is replaced, so attaching again keeps it.
    if (!qobject_cast<FullWidthHeader*>(grid->horizontalHeader()))
        grid->setHorizontalHeader(new FullWidthHeader(grid));
    if (view) {
        view->setSourceModel(this);
        grid->setModel(view);
    } else {
        grid->setModel(this);
    }
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setTabKeyNavigation(false);
    for (int c = 0; c < int(m_columns.size()); ++c)
        grid->setColumnWidth(c, m_columns[c].width);
    // Rows as high as a line of the grid's font, as in a data grid, not the
    // roomier default of an item view.
    // A data grid numbers no rows.
    QHeaderView* rows = grid->verticalHeader();
    rows->hide();
    // Lowered to 1 so the style's minimum section size cannot raise a small font's line height.
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(grid->fontMetrics().height() + 3);
    // Connected after setModel, which gives the grid the selection model this listens to.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Grid rows that the proxy cannot map to the source leave the query's row
                // unchanged.
                const QModelIndex row = m_view ? m_view->mapToSource(current) : current;
                if (row.isValid())
                    m_dataSet.setCurrentRow(row.row());
            });
}

void TDataSource::reset()
{
    beginResetModel();
    m_snapshotColumns.clear();
    const Snapshot* snapshot = m_dataSet.snapshot();
    for (const Column& column : m_columns)
        m_snapshotColumns.push_back(snapshot ? snapshot->columnIndex(column.field) : -1);
    endResetModel();
    // A reset leaves the grid with no current index, so the grid is put back on the query's row.
    if (m_grid && rowCount() > 0)
        followDataSet(m_dataSet.currentRow());
}

void TDataSource::followDataSet(int row)
{
    if (!m_grid || row < 0 || row >= rowCount())
        return;
    // Keeps the grid's current column, or column 0 when it has none, so only the row moves.
    QModelIndex target = index(row, qMax(0, m_grid->currentIndex().column()));
    if (m_view)
        target = m_view->mapFromSource(target);
    // The row check breaks the loop: setCurrentIndex emits currentRowChanged, which sets the
    // query's row, which signals back here.
    if (target.isValid() && m_grid->currentIndex().row() != target.row())
        m_grid->setCurrentIndex(target);
}

int TDataSource::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_dataSet.snapshot())
        return 0;
    return m_dataSet.snapshot()->rowCount();
}

int TDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSource::data(const QModelIndex& index, int role) const
{
    const Snapshot* snapshot = m_dataSet.snapshot();
    if (!snapshot || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    // Fields the snapshot lacks map to -1 and show empty cells.
    const int column = m_snapshotColumns[index.column()];
    if (column < 0 || index.row() >= snapshot->rowCount())
        return QVariant();
    return snapshot->text(index.row(), column);
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < int(m_columns.size()))
        return m_columns[section].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}
