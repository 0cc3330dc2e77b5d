/*
 * Reads the shipped SQL scripts, runs them, and builds or upgrades SQLite catalogue files.
 * statementsOf splits a script resource into statements, and run executes a list of them in one
 * transaction. createSqliteCatalogue builds a file under a temporary name from the base schema,
 * CatalogueUpgrade's steps and, if asked, the demo script, then renames it onto the target.
 * upgradeSqliteCatalogue applies the pending steps to an existing file. ensureEmbeddedCatalogue
 * hands the embedded file to EmbeddedCatalogue::prepare.
 */
#include "CatalogueSchema.h"

#include "CatalogueLocation.h"
#include "CatalogueUpgrade.h"
#include "EmbeddedCatalogue.h"
#include "Failure.h"
#include "ScopedDatabase.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call sits in this file-level helper.
static void initSchemaResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace CatalogueSchema {

QStringList statementsOf(const QString& resource)
{
    initSchemaResources();
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("The catalogue script %1 is missing").arg(resource));
    QStringList statements;
    QString current;
    // A statement ends with ";" at the end of a line, except inside text
    // between $$ marks (the body of a "do" block or a function).
    bool inDollarQuote = false;
    // A line ending in "\r" keeps it in raw, but trimmed() removes it from line, so the test for
    // ";" at the end still works.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Blank and comment lines are dropped only outside $$ text, so a function body keeps its
        // own lines and comments.
        if (!inDollarQuote && (line.isEmpty() || line.startsWith(QLatin1String("--"))))
            continue;
        current += (current.isEmpty() ? QString() : QStringLiteral("\n")) + raw;
        // Only an odd count toggles the state: "$$ select 1 $$;" has two marks, stays outside
        // quoted text and may end the statement.
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inDollarQuote = !inDollarQuote;
        if (!inDollarQuote && line.endsWith(QLatin1Char(';'))) {
            // Trimming and then chopping one character removes the closing ";", e.g. "  drop table
            // t;" becomes "drop table t".
            current = current.trimmed();
            current.chop(1);
            statements << current;
            current.clear();
        }
    }
    // A last statement without a closing ";" is kept as it is.
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

// The transaction is on the caller's connection; a failing statement undoes every statement before
// it, and the error carries the statement's text.
void run(QSqlDatabase db, const QStringList& statements)
{
    if (!db.transaction())
        throw Failure(db.lastError().text());
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            const QString error = query.lastError().text();
            // The failed query is finished first, so no open statement remains on the connection
            // when it rolls back.
            query.finish();
            db.rollback();
            throw Failure(QStringLiteral("%1\n%2").arg(error, statement));
        }
    }
    if (!db.commit()) {
        const QString error = db.lastError().text();
        // A failed commit is rolled back so that the connection does not stay inside the
        // transaction.
        db.rollback();
        throw Failure(error);
    }
}

void createSqliteCatalogue(const QString& path, bool withDemo)
{
    // The counter keeps names apart between calls in one process, and the pid keeps them apart
    // between processes; e.g. pid 4120 on its third call gives "path.creating-4120-2".
    static QAtomicInt counter;
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        throw Failure(QStringLiteral("Cannot create the folder %1").arg(target.absolutePath()));
    const QString partial = path + QStringLiteral(".creating-%1-%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(counter.fetchAndAddRelaxed(1));
    // A leftover file of the same name would otherwise be opened, and its tables would clash with
    // the schema script.
    QFile::remove(partial);
    QString error;
    {
        // The connection closes at the end of this block, before the rename, so the file is
        // complete and released when it moves.
        ScopedDatabase file(QStringLiteral("velmora-schema"), ScopedDatabase::sqliteFile(partial));
        QSqlDatabase db = file.database();
        if (!file.open()) {
            error = file.errorText();
        } else {
            try {
                run(db, statementsOf(QStringLiteral(":/schema/sqlite.sql")));
                // The base script is the first version's schema, and the upgrade steps then bring
                // it to the current one.
                CatalogueUpgrade::upgrade(db, ServerKind::Sqlite);
                if (withDemo)
                    run(db, statementsOf(QStringLiteral(":/schema/demo.sql")));
            } catch (const Failure& failure) {
                error = failure.text();
            }
        }
    }
    // The finished file replaces whatever stood at path in one step.
    if (error.isEmpty() && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        error = QStringLiteral("Cannot create the catalogue file %1").arg(path);
    // On any failure the partial file is removed, so path never holds a half-built catalogue.
    if (!error.isEmpty()) {
        QFile::remove(partial);
        throw Failure(error);
    }
}

void upgradeSqliteCatalogue(const QString& path)
{
    QString error;
    {
        // Each upgrade step commits on its own, so the steps before a failing one stay applied in
        // the file.
        ScopedDatabase file(QStringLiteral("velmora-upgrade"), CatalogueLocation::sqliteSettings(path));
        QSqlDatabase db = file.database();
        if (!file.open()) {
            error = file.errorText();
        } else {
            try {
                CatalogueUpgrade::upgrade(db, ServerKind::Sqlite);
            } catch (const Failure& failure) {
                error = failure.text();
            }
        }
    }
    if (!error.isEmpty())
        throw Failure(QStringLiteral("The catalogue %1 could not be upgraded: %2").arg(path, error));
}

QString ensureEmbeddedCatalogue(const QString& path)
{
    // Only setAside is passed on; the readOnly flag of the result is not returned.
    return EmbeddedCatalogue::prepare(path).setAside;
}

} // namespace CatalogueSchema
