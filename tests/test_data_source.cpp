// The grid data source over a real query object: Qt's own model checker
// watches it while rows are loaded, reloaded, replaced and closed, and the
// grid's current row follows the query object's in both directions.
#include "CatalogueFixture.h"
#include "TADOConnection.h"
#include "TADOQuery.h"
#include "TDataSource.h"
#include "WindowDriving.h"

#include <QAbstractItemModelTester>
#include <QTableView>
#include <QtTest>

#include <memory>

class TestDataSource : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadReloadReplaceClose();
    void gridFollowsCurrentRow();

private:
    QStringList column(int c) const;

    std::unique_ptr<SqliteCatalogue> m_catalogue;
    std::unique_ptr<TADOConnection> m_connection;
    std::unique_ptr<TADOQuery> m_query;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestDataSource::init()
{
    m_catalogue = std::make_unique<SqliteCatalogue>();
    m_catalogue->addSite("新浪", "www.sina.com.cn");
    m_catalogue->addSite("网易", "www.163.com");
    m_catalogue->addSite("腾讯", "http://www.qq.com");
    m_connection = std::make_unique<TADOConnection>(m_catalogue->settings());
    m_query = std::make_unique<TADOQuery>(*m_connection, QStringLiteral("ADOQuery1"));
    // Field names in another case than the columns', and one the result lacks.
    m_source = std::make_unique<TDataSource>(*m_query,
                                             std::vector<TDataSource::Column>{{"netname", "网站名称", 87},
                                                                              {"NETADDRESS", "网址", 120},
                                                                              {"NoSuchField", "备注", 40}});
    m_tester = std::make_unique<QAbstractItemModelTester>(m_source.get(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestDataSource::cleanup()
{
    m_tester.reset();
    m_source.reset();
    m_query.reset();
    m_connection.reset();
    m_catalogue.reset();
}

QStringList TestDataSource::column(int c) const
{
    QStringList texts;
    for (int row = 0; row < m_source->rowCount(); ++row)
        texts << m_source->index(row, c).data().toString();
    return texts;
}

void TestDataSource::loadReloadReplaceClose()
{
    QCOMPARE(m_source->rowCount(), 0);
    QCOMPARE(m_source->columnCount(), 3);
    QCOMPARE(m_source->headerData(1, Qt::Horizontal).toString(), QStringLiteral("网址"));

    m_query->setStatement({"select NetName, NetAddress from Net order by NetID"});
    m_query->open();
    QCOMPARE(column(0), (QStringList{"新浪", "网易", "腾讯"}));
    QCOMPARE(column(1), (QStringList{"www.sina.com.cn", "www.163.com", "http://www.qq.com"}));
    QCOMPARE(column(2), (QStringList{"", "", ""}));
    QCOMPARE(m_source->index(2, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("http://www.qq.com"));
    QVERIFY(!m_source->index(0, 0).data(Qt::EditRole).isValid());

    // Reloaded after a write: the new row shows.
    m_catalogue->addSite("人民网", "www.people.com.cn");
    m_query->open();
    QCOMPARE(column(0), (QStringList{"新浪", "网易", "腾讯", "人民网"}));

    // Replaced by another statement with fewer rows, then by none.
    m_query->setStatement({"select NetAddress, NetName from Net where NetName = :Name"});
    QCOMPARE(m_source->rowCount(), 0); // a new statement closes the result
    m_query->setParameter("Name", "网易");
    m_query->open();
    QCOMPARE(column(0), QStringList{"网易"});
    QCOMPARE(column(1), QStringList{"www.163.com"});
    m_query->setParameter("Name", "没有");
    m_query->open();
    QCOMPARE(m_source->rowCount(), 0);

    m_query->close();
    QCOMPARE(m_source->rowCount(), 0);
}

void TestDataSource::gridFollowsCurrentRow()
{
    QTableView grid;
    m_source->attach(&grid);
    grid.resize(300, 200);
    QVERIFY(WindowDriving::showFirstTime(&grid));

    m_query->setStatement({"select NetName, NetAddress from Net order by NetID"});
    m_query->open();
    QCOMPARE(grid.currentIndex().row(), 0);
    m_query->next();
    m_query->next();
    QCOMPARE(grid.currentIndex().row(), 2);

    QVERIFY(WindowDriving::clickRow(&grid, 1));
    QCOMPARE(m_query->currentRow(), 1);
    QCOMPARE(m_query->fieldAsText("NetName"), QStringLiteral("网易"));

    // Reopening starts again at the first row, on both sides.
    m_query->open();
    QCOMPARE(m_query->currentRow(), 0);
    QCOMPARE(grid.currentIndex().row(), 0);
}

QTEST_MAIN(TestDataSource)
#include "test_data_source.moc"
