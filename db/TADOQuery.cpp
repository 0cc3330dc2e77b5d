/*
 * Holds a statement's lines, its named markers and their values, builds a RunnableStatement from
 * them and runs it through the connection's StatementRunner. A select's rows are kept as a
 * Snapshot with a current row. Editing the text closes the result and parses the markers again.
 * open() and execute() both go through run(), which closes first, so a failed run leaves the
 * object closed. Reading fields needs an open snapshot, or requireOpen throws.
 */
#include "TADOQuery.h"

#include "Failure.h"
#include "ParameterMarkers.h"
#include "StatementRunner.h"
#include "TADOConnection.h"

TADOQuery::TADOQuery(TADOConnection& connection, const QString& name, int commandTimeoutSeconds,
                     QObject* parent)
    : QObject(parent), m_connection(connection), m_commandTimeoutSeconds(commandTimeoutSeconds),
      m_runner(StatementRunner::forConnection(connection))
{
    setObjectName(name);
}

TADOQuery::~TADOQuery() = default;

void TADOQuery::close()
{
    // When no result is held there is nothing to do and no closed() signal.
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
    // Equal text keeps the parsed markers but clears every value, so runnable() throws until each
    // parameter is set again.
    if (lines == m_lines) {
        // The same text again (one update per row of a walk): its markers
        // are known; only the values set for the last run are forgotten.
        close();
        for (Parameter& parameter : m_parameters)
            parameter = Parameter{parameter.name, QVariant(), false};
        return;
    }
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
        // A marker name met again, in any case, adds no Parameter: the marker names Id and id give
        // one Parameter.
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
    // A name with no marker in the text is a failure, not ignored.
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

RunnableStatement TADOQuery::runnable(bool readResult) const
{
    // Checked before anything runs: blank text, or any marker without a value, throws with this
    // object's name.
    if (m_lines.isEmpty() || text().trimmed().isEmpty())
        throwFailure(QStringLiteral("The statement text is empty"));
    for (const Parameter& p : m_parameters) {
        if (!p.bound)
            throwFailure(QStringLiteral("Parameter '%1' has no value").arg(p.name));
    }
    RunnableStatement statement;
    statement.text = text();
    statement.markerNames = m_markerNames;
    statement.positionalText = m_positionalText;
    statement.numberedText = m_numberedText;
    statement.values = boundValues();
    statement.readResult = readResult;
    statement.timeoutSeconds = m_commandTimeoutSeconds;
    return statement;
}

// Every failure of the statement path comes back with this object's name in front.
void TADOQuery::run(bool readResult)
{
    // Closed first, so a failed run leaves no stale result open.
    close();
    const RunnableStatement statement = runnable(readResult);
    std::unique_ptr<Snapshot> rows;
    try {
        rows = m_runner->run(statement);
    } catch (const Failure& failure) {
        // Rethrown with the object's name in front, keeping the runner's kind, such as
        // ConnectionLost.
        throwFailure(failure.text(), failure.kind());
    }
    // execute() drops whatever the runner returned.
    if (readResult)
        takeResult(std::move(rows));
}

void TADOQuery::takeResult(std::unique_ptr<Snapshot> rows)
{
    m_snapshot = std::move(rows);
    m_currentRow = 0;
    emit opened();
    // opened() comes before the row signal, which reports row 0.
    emit currentRowChanged(m_currentRow);
}

QVariantList TADOQuery::boundValues() const
{
    QVariantList values;
    // One value per marker, in marker order, so a repeated name repeats its value: the markers Id,
    // Name, id give the values of Id, Name, Id.
    for (const QString& marker : m_markerNames) {
        for (const Parameter& p : m_parameters) {
            if (p.name.compare(marker, Qt::CaseInsensitive) == 0)
                values << p.value;
        }
    }
    return values;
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
    // Unlike recordCount, a closed object does not throw here.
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
    // Moves at most to rowCount, one past the last row, where eof() turns true; further calls do
    // nothing.
    if (m_currentRow < m_snapshot->rowCount())
        setCurrentRow(m_currentRow + 1);
}

bool TADOQuery::eof() const
{
    return !m_snapshot || m_currentRow >= m_snapshot->rowCount();
}

void TADOQuery::setCurrentRow(int row)
{
    // Row rowCount is accepted as the eof position, and an unchanged row emits no signal.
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
    // Does not test m_snapshot; every caller calls fieldColumn first, which throws when the object
    // is closed.
    return m_currentRow < m_snapshot->rowCount();
}

QString TADOQuery::fieldAsText(const QString& field) const
{
    const int column = fieldColumn(field);
    // At eof the text is a null QString instead of a failure.
    return onRow() ? m_snapshot->text(m_currentRow, column) : QString();
}

double TADOQuery::fieldAsFloat(const QString& field) const
{
    const int column = fieldColumn(field);
    // Past the last row the value reads as 0.0, and a cell that does not convert throws with its
    // text.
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
    // Same rule as fieldAsFloat: 0 at eof, and a throw for a cell that is not an integer.
    if (!onRow())
        return 0;
    bool ok = false;
    const qlonglong value = m_snapshot->toInteger(m_currentRow, column, &ok);
    if (!ok)
        throwFailure(QStringLiteral("'%1' is not a valid integer value").arg(m_snapshot->text(m_currentRow, column)));
    return value;
}
