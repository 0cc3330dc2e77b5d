/*
 * Gives each test a catalogue and a database connection of its own. openOwnConnection() opens a
 * ScopedDatabase named "fixture", and exec(), rows() and scalar() all go through the virtual
 * runStatement(). That method runs one statement through run() and collects every row. Opening,
 * preparing or executing that fails throws std::runtime_error with the statement and the driver's
 * error text, ending the test. SqliteCatalogue creates the schema file in its temporary folder,
 * then connects with the same settings the program is given.
 */
#include "CatalogueFixture.h"

#include "CatalogueLocation.h"
#include "CatalogueSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

} // namespace

CatalogueFixture::~CatalogueFixture() = default;

void CatalogueFixture::openOwnConnection(const ConnectionSettings& s)
{
    m_database = std::make_unique<ScopedDatabase>(QStringLiteral("fixture"), s);
    if (!m_database->open())
        fail(QStringLiteral("fixture connection: ") + m_database->errorText());
}

QSqlDatabase CatalogueFixture::database() const
{
    // Before openOwnConnection(), this returns a default, invalid QSqlDatabase.
    return m_database ? m_database->database() : QSqlDatabase();
}

QSqlQuery CatalogueFixture::run(const QString& statement, const QVariantList& values)
{
    QSqlQuery query(database());
    if (!query.prepare(statement))
        fail(QStringLiteral("fixture prepare: %1: %2").arg(statement, query.lastError().text()));
    // Values bind in list order to the "?" marks, the first value to the first mark.
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        fail(QStringLiteral("fixture statement: %1: %2").arg(statement, query.lastError().text()));
    return query;
}

void CatalogueFixture::exec(const QString& statement, const QVariantList& values)
{
    // The rows are discarded. Going through runStatement() lets a subclass override affect exec(),
    // rows() and scalar() alike.
    runStatement(statement, values);
}

QList<QVariantList> CatalogueFixture::rows(const QString& statement, const QVariantList& values)
{
    return runStatement(statement, values);
}

QList<QVariantList> CatalogueFixture::runStatement(const QString& statement, const QVariantList& values)
{
    QSqlQuery query = run(statement, values);
    QList<QVariantList> result;
    while (query.next()) {
        QVariantList row;
        // Each row holds every column the statement returns. A statement that returns no result
        // set gives an empty list.
        for (int c = 0; c < query.record().count(); ++c)
            row << query.value(c);
        result << row;
    }
    return result;
}

QVariant CatalogueFixture::scalar(const QString& statement, const QVariantList& values)
{
    const QList<QVariantList> all = rows(statement, values);
    // Gives a null QVariant when there is no row or no column. "select max(NetID)" on an empty
    // table returns one null cell, which is also null.
    return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
}

qlonglong CatalogueFixture::addSite(const QString& name, const QString& address, const QString& group,
                                    const QString& category, int userCount, int sumCount)
{
    exec(QStringLiteral("insert into Net(NetName, NetAddress, BigType, NetType, UserCount, SumCount) "
                        "values (?, ?, ?, ?, ?, ?)"),
         {name, address, group, category, userCount, sumCount});
    // The new row's id is read back as the largest NetID in the table.
    return scalar(QStringLiteral("select max(NetID) from Net")).toLongLong();
}

SqliteCatalogue::SqliteCatalogue(bool withDemo)
{
    // m_folder is constructed before this body runs, so path() already names a file in an existing
    // temporary folder. The schema has to exist before the connection opens.
    CatalogueSchema::createSqliteCatalogue(path(), withDemo);
    openOwnConnection(settings());
}

SqliteCatalogue::~SqliteCatalogue() = default;

QString SqliteCatalogue::path() const
{
    return m_folder.filePath(QStringLiteral("catalogue.sqlite"));
}

ConnectionSettings SqliteCatalogue::settings() const
{
    return CatalogueLocation::parse(QStringLiteral("sqlite:") + path()).settings;
}
