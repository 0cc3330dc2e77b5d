/*
 * Reads each server's shipped upgrade script, splits it into named steps with a probe query and
 * statements, and applies the steps not yet in place. parseScript cuts the text at "-- step"
 * headings and requires a "-- in place when:" line directly after each one. splitStatements turns
 * each step's body into statements. Both upgrade and upgradeWithin probe every step, run it
 * through applyStep, which probes again afterwards, and report an Outcome per step. upgrade gives
 * each step its own transaction; upgradeWithin runs inside the caller's transaction.
 */
#include "CatalogueUpgrade.h"

#include "Failure.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from this file-level helper.
static void initUpgradeResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace CatalogueUpgrade {
namespace {

// Both markers are matched at the start of a trimmed line, so indented headings are accepted.
const QString kStepMarker = QStringLiteral("-- step ");
const QString kProbeMarker = QStringLiteral("-- in place when:");

// Splits a step's body into statements. T-SQL: batches ended by a line "go".
// SQLite and PostgreSQL: a statement ends with ";" at the end of a line,
// except inside $$-quoted text or a trigger's begin … end.
QStringList splitStatements(const QStringList& lines, Server server)
{
    QStringList statements;
    QString current;
    bool inDollarQuote = false;
    int blockDepth = 0;
    // Strips one trailing ";" and drops empty text, so a "go" after an empty batch, or an empty
    // tail, adds no statement.
    auto finish = [&] {
        QString statement = current.trimmed();
        if (statement.endsWith(QLatin1Char(';')))
            statement.chop(1);
        if (!statement.trimmed().isEmpty())
            statements << statement.trimmed();
        current.clear();
    };
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const QString lower = line.toLower();
        // In T-SQL a line "go", in any case, is the only separator, so ";" inside a batch splits
        // nothing; comment lines are dropped and blank lines kept.
        if (server == Server::SqlServer) {
            if (lower == QLatin1String("go"))
                finish();
            else if (!line.startsWith(QLatin1String("--")))
                current += raw + QLatin1Char('\n');
            continue;
        }
        // Inside $$ text or a trigger body, blank and comment lines stay part of the statement.
        if (!inDollarQuote && blockDepth == 0 && (line.isEmpty() || line.startsWith(QLatin1String("--"))))
            continue;
        current += raw + QLatin1Char('\n');
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inDollarQuote = !inDollarQuote;
        // Within $$ text, neither "begin" nor ";" has any effect.
        if (inDollarQuote)
            continue;
        if (server == Server::Sqlite) {
            // On SQLite a trigger body holds statements ending in ";". A line "begin", or one
            // ending in " begin" such as "for each row begin", opens a level, and a line "end;"
            // closes one.
            static const QRegularExpression endsBlock(QStringLiteral(R"(^end\s*;$)"));
            if (lower == QLatin1String("begin") || lower.endsWith(QLatin1String(" begin")))
                ++blockDepth;
            else if (blockDepth > 0 && endsBlock.match(lower).hasMatch())
                --blockDepth;
        }
        // In a trigger, "insert into t values (1);" at depth 1 does not end the statement; "end;"
        // brings the depth to 0, and the whole create trigger is then finished.
        if (blockDepth == 0 && line.endsWith(QLatin1Char(';')))
            finish();
    }
    if (inDollarQuote || blockDepth != 0)
        throw Failure(QStringLiteral("An upgrade step ends inside a quoted or begin … end body"));
    // A tail without ";" still becomes a statement.
    finish();
    return statements;
}

QVariant probeValue(QSqlDatabase db, const Step& step)
{
    QSqlQuery query(db);
    // Through ODBC a scrollable result would be a server cursor, which SQL
    // Server refuses for some statements; the probes are read once, forward.
    query.setForwardOnly(true);
    if (!query.exec(step.probe))
        throw Failure(QStringLiteral("Cannot tell whether upgrade step %1 is in place: %2")
                          .arg(step.name, query.lastError().text()));
    // A probe that returns no row counts as 0, that is, not in place.
    return query.next() ? query.value(0) : QVariant(0);
}

void rollBack(QSqlDatabase db, const Step& step, const QString& why)
{
    // This function always throws, so callers need no return after it.
    db.rollback();
    throw Failure(QStringLiteral("Upgrade step %1 failed and was undone: %2").arg(step.name, why));
}

// Runs a step's statements and checks it is in place; an empty text when it
// is, else why not.
QString applyStep(QSqlDatabase db, Server server, const Step& step)
{
    // Failures are returned as text and not thrown, so upgrade can roll back its own transaction
    // while upgradeWithin throws and leaves the rollback to its caller.
    for (const QString& statement : step.statements) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(statement)) {
            const QString error = query.lastError().text();
            query.finish();
            return QStringLiteral("%1\n%2").arg(error, statement);
        }
    }
    try {
        // Probing again catches a step whose statements all ran while its probe still does not
        // return 1.
        if (!isInPlace(db, server, step))
            return QStringLiteral("its statements ran, but it is still not in place");
    } catch (const Failure& failure) {
        return failure.text();
    }
    return QString();
}

} // namespace

QString serverName(Server server)
{
    switch (server) {
    case Server::Sqlite:
        return QStringLiteral("sqlite");
    case Server::Postgresql:
        return QStringLiteral("postgresql");
    case Server::SqlServer:
        return QStringLiteral("sqlserver");
    }
    // Reached only for a value outside the enum, which gives the resource name
    // ":/schema/upgrade-.sql".
    return QString();
}

QString scriptResource(Server server)
{
    return QStringLiteral(":/schema/upgrade-%1.sql").arg(serverName(server));
}

QList<Step> parseScript(const QString& text, Server server)
{
    QList<Step> result;
    QSet<QString> names;
    QStringList body;
    // Called at each heading and at the end. It does nothing before the first step, and it
    // requires every step to yield at least one statement.
    auto closeStep = [&] {
        if (result.isEmpty())
            return;
        result.last().statements = splitStatements(body, server);
        if (result.last().statements.isEmpty())
            throw Failure(QStringLiteral("Upgrade step %1 has no statement").arg(result.last().name));
        body.clear();
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (!line.startsWith(kStepMarker)) {
            // Text before the first heading, such as a file comment, is not collected.
            if (!result.isEmpty())
                body << lines.at(i);
            continue;
        }
        closeStep();
        const QString heading = line.mid(kStepMarker.size());
        const qsizetype colon = heading.indexOf(QLatin1Char(':'));
        Step step;
        // "-- step add-x: adds x" gives the name "add-x" and the purpose "adds x"; without a
        // colon, the whole heading is the name.
        step.name = (colon < 0 ? heading : heading.left(colon)).trimmed();
        step.purpose = colon < 0 ? QString() : heading.mid(colon + 1).trimmed();
        // The probe must be on the very next line; the ++i below skips that line so it does not
        // enter the body.
        const QString probeLine = i + 1 < lines.size() ? lines.at(i + 1).trimmed() : QString();
        if (step.name.isEmpty() || !probeLine.startsWith(kProbeMarker))
            throw Failure(QStringLiteral("Upgrade step \"%1\" lacks its line \"%2\"").arg(heading, kProbeMarker));
        // Names must be unique, because outcomes and pendingSteps report steps only by name.
        if (names.contains(step.name))
            throw Failure(QStringLiteral("Upgrade step %1 appears twice").arg(step.name));
        names.insert(step.name);
        step.probe = probeLine.mid(kProbeMarker.size()).trimmed();
        result << step;
        ++i;
    }
    closeStep();
    return result;
}

QList<Step> steps(Server server)
{
    initUpgradeResources();
    QFile file(scriptResource(server));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("The upgrade script %1 is missing").arg(file.fileName()));
    return parseScript(QString::fromUtf8(file.readAll()), server);
}

bool isInPlace(QSqlDatabase db, Server, const Step& step)
{
    // Only a value that converts to exactly 1 counts: 0, NULL, 2 or non-numeric text all mean not
    // in place.
    return probeValue(db, step).toInt() == 1;
}

QStringList pendingSteps(QSqlDatabase db, Server server)
{
    QStringList pending;
    // Only the probes run here, one query per step, with no transaction.
    for (const Step& step : steps(server))
        if (!isInPlace(db, server, step))
            pending << step.name;
    return pending;
}

QList<Outcome> upgrade(QSqlDatabase db, Server server)
{
    return upgrade(db, server, steps(server));
}

QList<Outcome> upgrade(QSqlDatabase db, Server server, const QList<Step>& steps)
{
    QList<Outcome> outcomes;
    for (const Step& step : steps) {
        // Steps already in place are skipped without opening a transaction, so a rerun on a
        // current catalogue runs probes only.
        if (isInPlace(db, server, step)) {
            outcomes << Outcome{step.name, false};
            continue;
        }
        if (!db.transaction())
            throw Failure(QStringLiteral("Upgrade step %1 cannot start a transaction: %2")
                              .arg(step.name, db.lastError().text()));
        const QString failed = applyStep(db, server, step);
        if (!failed.isEmpty())
            rollBack(db, step, failed);
        // A failed commit is rolled back and reported under the step's name, like a failing
        // statement.
        if (!db.commit()) {
            const QString error = db.lastError().text();
            rollBack(db, step, error);
        }
        outcomes << Outcome{step.name, true};
    }
    return outcomes;
}

// No transaction is begun or ended here, so after a failure the rollback of this step and of every
// earlier one rests with the caller.
QList<Outcome> upgradeWithin(QSqlDatabase db, Server server)
{
    QList<Outcome> outcomes;
    for (const Step& step : steps(server)) {
        if (isInPlace(db, server, step)) {
            outcomes << Outcome{step.name, false};
            continue;
        }
        const QString failed = applyStep(db, server, step);
        if (!failed.isEmpty())
            throw Failure(QStringLiteral("Upgrade step %1 failed: %2").arg(step.name, failed));
        outcomes << Outcome{step.name, true};
    }
    return outcomes;
}

} // namespace CatalogueUpgrade
