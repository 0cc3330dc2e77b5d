#include "TADOQuery.h"

#include "Failure.h"
#include "FailureKinds.h"
#include "NulText.h"
#include "ParameterMarkers.h"
#include "PostgresStatement.h"
#include "SqlServerText.h"
#include "TADOConnection.h"
#include "WideOdbcStatement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

TADOQuery::TADOQuery(TADOConnection& connection, const QString& name, int commandTimeoutSeconds,
                     QObject* parent)
    : QObject(parent), m_connection(connection), m_commandTimeoutSeconds(commandTimeoutSeconds)
{
    setObjectName(name);
}

TADOQuery::~TADOQuery() = default;

void TADOQuery::close()
{
    if (!m_snapshot)
        return;
    m_snapshot.reset();
    m_currentRow = 0;
    emit closed();
}

void TADOQuery::clearText()
{
    close();
    m_lines.clear();
    parseParameters();
}

void TADOQuery::addLine(const QString& line)
{
    close();
    m_lines << line;
    parseParameters();
}

void TADOQuery::setStatement(const QStringList& lines)
{
    clearText();
    for (const QString& line : lines)
        addLine(line);
}

void TADOQuery::parseParameters()
{
    const ParameterMarkers markers = parseParameterMarkers(text());
    m_positionalText = markers.positionalText;
    m_numberedText = markers.numberedText;
    m_markerNames = markers.markerNames;
    m_parameters.clear();
    for (const QString& marker : m_markerNames) {
        bool known = false;
        for (const Parameter& p : m_parameters)
            known = known || p.name.compare(marker, Qt::CaseInsensitive) == 0;
        if (!known)
            m_parameters.push_back(Parameter{marker, QVariant(), false});
    }
}

void TADOQuery::setParameter(const QString& name, const QVariant& value)
{
    for (Parameter& p : m_parameters) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            // The empty text is bound as an empty string, never as NULL.
            const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
            p.value = nullText ? QVariant(QStringLiteral("")) : value;
            p.bound = true;
            return;
        }
    }
    throwFailure(QStringLiteral("Parameter '%1' not found").arg(name));
}

void TADOQuery::throwFailure(const QString& what, Failure::Kind kind) const
{
    throw Failure(QStringLiteral("%1: %2").arg(objectName(), what), kind);
}

void TADOQuery::open()
{
    run(true);
}

void TADOQuery::execute()
{
    run(false);
}

void TADOQuery::run(bool readResult)
{
    close();
    if (m_lines.isEmpty() || text().trimmed().isEmpty())
        throwFailure(QStringLiteral("The statement text is empty"));
    for (const Parameter& p : m_parameters) {
        if (!p.bound)
            throwFailure(QStringLiteral("Parameter '%1' has no value").arg(p.name));
        if (NulText::holdsNul(p.value))
            throwFailure(NulText::kRefusal);
    }
    if (!m_connection.connected()) {
        try {
            m_connection.open();
        } catch (const Failure& failure) {
            throwFailure(failure.text(), failure.kind());
        }
    }
    if (m_connection.postgresHandle()) {
        runOnPostgres(readResult);
        return;
    }

    const QString statement = m_connection.rewrite(m_positionalText);
    if (m_connection.bindsWideText()) {
        runWide(statement, readResult);
        return;
    }
    if (!readResult) {
        runExecute(statement);
        return;
    }

    QSqlQuery query(m_connection.database());
    prepare(query, statement);
    bindAndExecute(query);
    if (!query.isSelect()) {
        query.finish();
        throwFailure(QStringLiteral("The statement returned no result set"));
    }
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    auto snapshot = std::make_unique<Snapshot>(columns);
    snapshot->readAll(query);
    if (query.lastError().isValid())
        fail(query);
    query.finish();
    takeResult(std::move(snapshot));
}

void TADOQuery::takeResult(std::unique_ptr<Snapshot> rows)
{
    m_snapshot = std::move(rows);
    m_currentRow = 0;
    emit opened();
    emit currentRowChanged(m_currentRow);
}

// Nothing is kept prepared here: each statement is parsed afresh as the
// unnamed statement, which ends with it.
void TADOQuery::runOnPostgres(bool readResult)
{
    m_kept.reset();
    m_connection.applyServerStatementTimeout(m_commandTimeoutSeconds);
    PostgresStatement::Outcome outcome = PostgresStatement::run(
        m_connection.postgresHandle(), m_connection.rewrite(m_numberedText), boundValues());
    if (outcome.failed) {
        const bool lost = m_connection.checkAfterFailure();
        throwFailure(outcome.error, lost ? Failure::Kind::ConnectionLost : FailureKinds::ofSqlState(outcome.sqlState));
    }
    if (!readResult)
        return;
    if (!outcome.rows)
        throwFailure(QStringLiteral("The statement returned no result set"));
    takeResult(std::move(outcome.rows));
}

QVariantList TADOQuery::boundValues() const
{
    QVariantList values;
    for (const QString& marker : m_markerNames) {
        for (const Parameter& p : m_parameters) {
            if (p.name.compare(marker, Qt::CaseInsensitive) == 0)
                values << p.value;
        }
    }
    return values;
}

// An insert or update is kept prepared: the same text run again in the same
// session of the connection (one update per row of a walk) is only bound and
// executed. A statement that fails is not kept.
void TADOQuery::runExecute(const QString& statement)
{
    const bool reusable = m_kept && m_keptText == statement && m_keptSession == m_connection.session();
    if (!reusable) {
        m_kept.reset();
        auto query = std::make_unique<QSqlQuery>(m_connection.database());
        prepare(*query, statement);
        m_kept = std::move(query);
        m_keptText = statement;
        m_keptSession = m_connection.session();
    }
    try {
        bindAndExecute(*m_kept);
    } catch (const Failure&) {
        m_kept.reset();
        throw;
    }
    m_kept->finish();
    // psqlODBC prepares a statement under a name that lives as long as the
    // statement; on PostgreSQL none is left behind (a pooler in transaction
    // mode may give the next statement to another server session).
    if (m_connection.onPostgres())
        m_kept.reset();
}

void TADOQuery::prepare(QSqlQuery& query, const QString& statement)
{
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        fail(query, true);
}

void TADOQuery::bindAndExecute(QSqlQuery& query)
{
    const QVariantList values = boundValues();
    for (int position = 0; position < values.size(); ++position)
        query.bindValue(position, values.at(position));
    m_connection.applyCommandTimeout(query, m_commandTimeoutSeconds);
    if (!query.exec())
        fail(query);
}

// The statement runs on its own ODBC statement; a select's is freed once its
// rows are read, an insert's or update's is kept prepared as above.
void TADOQuery::runWide(const QString& statement, bool readResult)
{
    const QVariantList values = boundValues();
    if (!readResult && !m_connection.narrowTextColumns().isEmpty() && SqlServerText::needsUnicode(values))
        throwFailure(SqlServerText::refusal(m_connection.narrowTextColumns()));
    try {
        if (!readResult) {
            const bool reusable = m_keptWide && m_keptText == statement && m_keptSession == m_connection.session();
            if (!reusable) {
                m_keptWide.reset();
                m_keptWide = std::make_unique<WideOdbcStatement>(m_connection.database(), m_connection.sessionToken(),
                                                                 statement);
                m_keptText = statement;
                m_keptSession = m_connection.session();
            }
            executeWide(*m_keptWide, values);
            m_keptWide->finish();
            return;
        }
        WideOdbcStatement query(m_connection.database(), m_connection.sessionToken(), statement);
        executeWide(query, values);
        const QStringList columns = query.columnNames();
        if (columns.isEmpty())
            throw Failure(QStringLiteral("The statement returned no result set"));
        auto snapshot = std::make_unique<Snapshot>(columns);
        query.readAll(*snapshot);
        query.finish();
        m_snapshot = std::move(snapshot);
    } catch (const Failure& failure) {
        m_keptWide.reset();
        const bool lost = m_connection.checkAfterFailure();
        throwFailure(SqlServerText::explainFailure(failure.text()),
                     lost ? Failure::Kind::ConnectionLost : failure.kind());
    }
    m_currentRow = 0;
    emit opened();
    emit currentRowChanged(m_currentRow);
}

void TADOQuery::executeWide(WideOdbcStatement& statement, const QVariantList& values)
{
    statement.setTimeout(m_commandTimeoutSeconds);
    statement.execute(values);
}

void TADOQuery::fail(QSqlQuery& query, bool whilePreparing)
{
    const QSqlError error = query.lastError();
    const QString text = error.text().trimmed();
    const QString odbcSqlState = m_connection.odbcSqlState(query);
    query.finish();
    const bool lost = m_connection.checkAfterFailure();
    const Failure::Kind kind =
        lost ? Failure::Kind::ConnectionLost
             : FailureKinds::ofStatement(error, m_connection.driverName(), whilePreparing, odbcSqlState);
    throw Failure(QStringLiteral("%1: %2").arg(objectName(), text.isEmpty() ? QStringLiteral("The statement failed") : text),
                  kind);
}

void TADOQuery::requireOpen() const
{
    if (!m_snapshot)
        throwFailure(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

int TADOQuery::recordCount() const
{
    requireOpen();
    return m_snapshot->rowCount();
}

bool TADOQuery::isEmpty() const
{
    return !m_snapshot || m_snapshot->rowCount() == 0;
}

void TADOQuery::first()
{
    requireOpen();
    setCurrentRow(0);
}

void TADOQuery::next()
{
    requireOpen();
    if (m_currentRow < m_snapshot->rowCount())
        setCurrentRow(m_currentRow + 1);
}

bool TADOQuery::eof() const
{
    return !m_snapshot || m_currentRow >= m_snapshot->rowCount();
}

void TADOQuery::setCurrentRow(int row)
{
    if (!m_snapshot || row == m_currentRow || row < 0 || row > m_snapshot->rowCount())
        return;
    m_currentRow = row;
    emit currentRowChanged(m_currentRow);
}

int TADOQuery::fieldColumn(const QString& field) const
{
    requireOpen();
    const int column = m_snapshot->columnIndex(field);
    if (column < 0)
        throwFailure(QStringLiteral("Field '%1' not found").arg(field));
    return column;
}

bool TADOQuery::onRow() const
{
    return m_currentRow < m_snapshot->rowCount();
}

QString TADOQuery::fieldAsText(const QString& field) const
{
    const int column = fieldColumn(field);
    return onRow() ? m_snapshot->text(m_currentRow, column) : QString();
}

double TADOQuery::fieldAsFloat(const QString& field) const
{
    const int column = fieldColumn(field);
    if (!onRow())
        return 0.0;
    bool ok = false;
    const double value = m_snapshot->toDouble(m_currentRow, column, &ok);
    if (!ok)
        throwFailure(QStringLiteral("'%1' is not a valid floating point value").arg(m_snapshot->text(m_currentRow, column)));
    return value;
}

qlonglong TADOQuery::fieldAsInteger(const QString& field) const
{
    const int column = fieldColumn(field);
    if (!onRow())
        return 0;
    bool ok = false;
    const qlonglong value = m_snapshot->toInteger(m_currentRow, column, &ok);
    if (!ok)
        throwFailure(QStringLiteral("'%1' is not a valid integer value").arg(m_snapshot->text(m_currentRow, column)));
    return value;
}
