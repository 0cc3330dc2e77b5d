#pragma once

// Putting back a removed row of a machine's list, as Ctrl+Z does, through
// the program's own login and query object on any catalogue: the very row
// comes back (UsersMID, visit count, times), only a deleted row, only into
// the list it was removed from, never a second row of one address.
#include "CatalogueFixture.h"
#include "Dialect.h"
#include "SiteListStore.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QtTest>

namespace SiteRestoreCases {

inline QString rowOf(CatalogueFixture& c, qlonglong id)
{
    const QList<QVariantList> rows = c.rows("select UsersMID, UserID, UserNetName, UserNetRuL, Calling, Remark, UseCount, "
                                            "Writetime from UsersM where UsersMID = ?",
                                            {id});
    if (rows.isEmpty())
        return QString();
    QStringList cells;
    for (int i = 0; i < rows[0].size(); ++i)
        cells << (i == 7 ? rows[0][i].toDateTime().toString(Qt::ISODate) : rows[0][i].toString());
    return cells.join(" | ");
}

inline qlonglong idOf(CatalogueFixture& c, const QString& machine, const QString& address)
{
    return c.scalar("select UsersMID from UsersM where UserID = ? and UserNetRuL = ?", {machine, address}).toLongLong();
}

inline void addRow(CatalogueFixture& c, const QString& machine, const QString& name, const QString& address, int visits)
{
    c.exec("insert into UsersM(UserID, UserName, UserNetName, UserNetRuL, Calling, Writetime, Remark, UseCount) "
           "values (?, '', ?, ?, '门户', ?, '允许推荐', ?)",
           {machine, name, address, QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7)), visits});
}

// Runs every case on a catalogue holding no rows of the machines M and N.
inline void run(CatalogueFixture& c)
{
    addRow(c, "M", "新浪", "www.sina.com.cn", 5);
    addRow(c, "M", "百度", "www.baidu.com", 2);
    addRow(c, "N", "网易", "www.163.com", 3);
    const qlonglong sina = idOf(c, "M", "www.sina.com.cn");
    const qlonglong baidu = idOf(c, "M", "www.baidu.com");
    const qlonglong other = idOf(c, "N", "www.163.com");
    const QString sinaRow = rowOf(c, sina);
    const QString otherRow = rowOf(c, other);
    QVERIFY(!sinaRow.isEmpty());

    TADOConnection connection(c.settings());
    installDialect(connection);
    TADOQuery query(connection, QStringLiteral("SiteListQuery"));
    SiteListStore store(query, connection.settings().server);
    auto site = [&](qlonglong id, const QString& address) {
        Site s;
        s.id = id;
        s.address = address;
        return s;
    };

    // Removed and put back: the very row.
    store.remove("M", {site(sina, "www.sina.com.cn")});
    QCOMPARE(rowOf(c, sina), QString());
    QCOMPARE(store.restore("M", {site(sina, "www.sina.com.cn")}).size(), 1);
    QCOMPARE(rowOf(c, sina), sinaRow);

    // Again: it is back already, nothing more is written.
    QCOMPARE(store.restore("M", {site(sina, "www.sina.com.cn")}).size(), 0);
    QCOMPARE(c.scalar("select count(*) from UsersM where UserNetRuL = 'www.sina.com.cn'").toInt(), 1);

    // A row that was never removed, or is unknown, is not made.
    QCOMPARE(store.restore("M", {site(baidu, "www.baidu-again.com")}).size(), 0);
    QCOMPARE(store.restore("M", {site(sina + baidu + other + 1000, "www.unknown.cn")}).size(), 0);
    QCOMPARE(c.scalar("select count(*) from UsersM where UserID = 'M'").toInt(), 2);

    // Another machine's removed row does not come into this list, nor back into its own.
    c.exec("delete from UsersM where UsersMID = ?", {other});
    QCOMPARE(store.restore("M", {site(other, "www.163.com")}).size(), 0);
    QCOMPARE(c.scalar("select count(*) from UsersM where UserNetRuL = 'www.163.com'").toInt(), 0);
    QCOMPARE(store.restore("N", {site(other, "www.163.com")}).size(), 1);
    QCOMPARE(rowOf(c, other), otherRow);

    // Removed, then added again by hand: the old row stays away, the address
    // never stands twice in the list (also when asked with another text).
    store.remove("M", {site(sina, "www.sina.com.cn")});
    addRow(c, "M", "新浪网", "www.sina.com.cn", 0);
    QCOMPARE(store.restore("M", {site(sina, "sina")}).size(), 0);
    QCOMPARE(c.scalar("select count(*) from UsersM where UserID = 'M' and UserNetRuL = 'www.sina.com.cn'").toInt(), 1);
    QCOMPARE(rowOf(c, sina), QString());
}

} // namespace SiteRestoreCases
