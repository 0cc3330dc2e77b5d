/*
 * Fills a benchmark catalogue with rows that depend only on the row number, through an owner
 * connection. Every listed table is emptied and refilled inside one transaction, using multi-row
 * inserts with bound values, and table statistics are refreshed after the commit. Each fill at one
 * scale therefore holds the same data. restoreTrailingSlashes puts back the slashes that the
 * tidy-up case removes, so that case can be run again.
 */
#include "BenchCatalogue.h"

#include "Failure.h"
#include "ScopedDatabase.h"
#include "TADOConnection.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace BenchCatalogue {

namespace {

// Every generated time is this moment plus a number of seconds taken from the row index, so the
// times are reproducible.
const QDateTime kBase(QDate(2024, 5, 1), QTime(8, 0, 0));

// Holds a named connection for one fill or update. A connection that does not open throws in the
// constructor, so no statement is sent on a closed connection.
class OwnerConnection
{
public:
    explicit OwnerConnection(const ConnectionSettings& s) : m_database(QStringLiteral("velmora-bench-owner"), s)
    {
        if (!m_database.open())
            throw Failure(QStringLiteral("Cannot open the catalogue to fill it: ") + m_database.errorText());
    }
    QSqlDatabase db() const { return m_database.database(); }

    // Without values the text runs as it is, which is what truncate, delete and analyze need. With
    // values it is prepared and bound by position, in list order. Every error carries at most the
    // first 200 characters of the statement.
    void exec(const QString& statement, const QVariantList& values = {}) const
    {
        QSqlQuery q(db());
        if (values.isEmpty()) {
            if (!q.exec(statement))
                throw Failure(q.lastError().text() + QStringLiteral("\n") + statement.left(200));
            return;
        }
        if (!q.prepare(statement))
            throw Failure(q.lastError().text() + QStringLiteral("\n") + statement.left(200));
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw Failure(q.lastError().text() + QStringLiteral("\n") + statement.left(200));
    }

    // Inserts count rows in multi-row statements; row(i) gives the values of row i.
    void insert(const QString& table, const QStringList& columns, int count,
                const std::function<QVariantList(int)>& row) const
    {
        // Caps each statement at about 6000 bound values. Net's 8 columns give 750 rows per
        // statement, so 2000 rows go in as 750, 750 and 500. qMax keeps at least one row per
        // statement.
        const int perStatement = qMax(1, 6000 / int(columns.size()));
        const QString tuple = QStringLiteral("(") + QStringList(columns.size(), QStringLiteral("?")).join(',') +
                              QStringLiteral(")");
        for (int start = 0; start < count; start += perStatement) {
            const int n = qMin(perStatement, count - start);
            QString statement = QStringLiteral("insert into %1(%2) values ").arg(table, columns.join(','));
            QVariantList values;
            values.reserve(n * columns.size());
            for (int i = 0; i < n; ++i) {
                // Tuples are separated by commas and the values are appended in the same order, so
                // the markers of the i-th tuple meet the values of row(start + i).
                statement += (i ? QStringLiteral(",") : QString()) + tuple;
                values += row(start + i);
            }
            exec(statement, values);
        }
    }

private:
    ScopedDatabase m_database;
};

// 32 hexadecimal digits, like a machine identifier, different for every i.
QString machineLikeId(int i)
{
    // Two multiply-and-mix steps give two 64-bit numbers. Each is printed as 16 zero-padded
    // hexadecimal digits, for 32 digits in all.
    quint64 a = quint64(i) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    quint64 b = (a ^ (a >> 29)) * 0xBF58476D1CE4E5B9ull;
    return QStringLiteral("%1%2").arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
}

} // namespace

QString siteAddress(int id)
{
    return QStringLiteral("http://www.site%1.example.cn").arg(id) + (id % 3 == 0 ? QStringLiteral("/") : QString());
}

void fill(const ConnectionSettings& owner, const Scale& scale, const QString& machineId)
{
    OwnerConnection c(owner);
    // The driver name alone chooses PostgreSQL's truncate and vacuum. Any other driver gets one
    // delete per table and a bare analyze.
    const bool postgres = owner.driver == QLatin1String("QPSQL");
    const QStringList tables{QStringLiteral("Net"),    QStringLiteral("UsersM"), QStringLiteral("NetType"),
                             QStringLiteral("BigType"), QStringLiteral("GG"),     QStringLiteral("LoadInfo"),
                             QStringLiteral("LeaveWord"), QStringLiteral("Edition")};
    // Emptying and filling are committed together at the end, so a throw before the commit leaves
    // them uncommitted.
    if (!c.db().transaction())
        throw Failure(c.db().lastError().text());
    if (postgres)
        c.exec(QStringLiteral("truncate ") + tables.join(','));
    else
        for (const QString& t : tables)
            c.exec(QStringLiteral("delete from ") + t);

    c.insert(QStringLiteral("Net"),
             {QStringLiteral("NetID"), QStringLiteral("NetName"), QStringLiteral("NetAddress"), QStringLiteral("BigType"),
              QStringLiteral("NetType"), QStringLiteral("UserCount"), QStringLiteral("SumCount"), QStringLiteral("WriteTime")},
             scale.netRows, [](int i) {
                 // Net ids start at 1. Every tenth site (ids 10, 20, …) goes into the largest
                 // group and category. The others spread over groups 0–6 by id % 7 and categories
                 // 0–12 by id % 13.
                 const int id = i + 1;
                 const bool largest = id % 10 == 0;
                 return QVariantList{id,
                                     QStringLiteral("网站%1").arg(id),
                                     siteAddress(id),
                                     largest ? kLargestGroup : QStringLiteral("分组%1").arg(id % 7),
                                     largest ? kLargestCategory : QStringLiteral("类别%1").arg(id % 13),
                                     int((quint64(id) * 7919) % 1000),
                                     int((quint64(id) * 104729) % 100000),
                                     kBase.addSecs(id)};
             });

    // Eight groups: 0 to 6 match the names Net uses, and index 7 is the largest group. BCount is
    // the index.
    c.insert(QStringLiteral("BigType"), {QStringLiteral("BigType"), QStringLiteral("BCount")}, 8, [](int i) {
        return QVariantList{i == 7 ? kLargestGroup : QStringLiteral("分组%1").arg(i), i};
    });
    c.insert(QStringLiteral("NetType"), {QStringLiteral("BigType"), QStringLiteral("Type"), QStringLiteral("N_Count")},
             7 * 13 + 1, [](int i) {
                 // Rows 0–90 pair every group (i / 13, which runs 0–6) with every category (i %
                 // 13). Row 91 adds the largest pair with a count of 0.
                 if (i == 7 * 13)
                     return QVariantList{kLargestGroup, kLargestCategory, 0};
                 return QVariantList{QStringLiteral("分组%1").arg(i / 13), QStringLiteral("类别%1").arg(i % 13), i};
             });
    c.insert(QStringLiteral("GG"), {QStringLiteral("GGName"), QStringLiteral("GGURL")}, 20, [](int i) {
        return QVariantList{QStringLiteral("广告%1").arg(i), QStringLiteral("http://ad%1.example.cn").arg(i)};
    });
    c.insert(QStringLiteral("UsersM"),
             {QStringLiteral("UserID"), QStringLiteral("UserName"), QStringLiteral("UserNetName"),
              QStringLiteral("UserNetRuL"), QStringLiteral("Calling"), QStringLiteral("Writetime"),
              QStringLiteral("Remark"), QStringLiteral("UseCount")},
             1000, [&machineId](int i) {
                 // The first 50 users carry the given machineId, so that machine's UsersM lookup
                 // finds 50 rows. The other 950 get generated identifiers.
                 return QVariantList{i < 50 ? machineId : machineLikeId(i),
                                     QStringLiteral(""),
                                     QStringLiteral("网站%1").arg(i + 1),
                                     siteAddress(i + 1),
                                     QStringLiteral("行业"),
                                     kBase.addSecs(i),
                                     QStringLiteral("不推荐"),
                                     i % 17};
             });
    // LoadInfo identifiers are generated from index 1000 upward, past the indexes 0–999 used for
    // UsersM.
    c.insert(QStringLiteral("LoadInfo"), {QStringLiteral("UseID"), QStringLiteral("LoadTime")}, scale.loadInfoRows,
             [](int i) { return QVariantList{machineLikeId(1000 + i), kBase.addSecs(i)}; });
    c.insert(QStringLiteral("Edition"), {QStringLiteral("Edition"), QStringLiteral("MaxEdition"), QStringLiteral("Down")},
             1, [](int) { return QVariantList{1.0, 1.0, QStringLiteral("http://www.velmora.cn/download")}; });
    // Statistics are refreshed only after the commit, because vacuum cannot run inside a
    // transaction block.
    if (!c.db().commit())
        throw Failure(c.db().lastError().text());
    // On PostgreSQL also what autovacuum does on a running server: the
    // visibility map set, so counting a table reads its index alone.
    c.exec((postgres ? QStringLiteral("vacuum analyze ") : QStringLiteral("analyze ")) +
           (postgres ? tables.join(QLatin1Char(',')) : QString()));
}

void restoreTrailingSlashes(const ConnectionSettings& owner)
{
    OwnerConnection c(owner);
    // For each NetID divisible by 3, rebuilds the slashed form that siteAddress gives, using SQL
    // string concatenation. Other rows are left untouched.
    c.exec(QStringLiteral("update Net set NetAddress='http://www.site' || NetID || '.example.cn/' where NetID % 3 = 0"));
}

} // namespace BenchCatalogue
