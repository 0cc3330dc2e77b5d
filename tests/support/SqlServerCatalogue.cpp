/*
 * Test fixture for the SQL Server catalogue. Every instance shares one named Qt connection on the
 * admin login, which ownDatabase() opens on demand, and a session token that is dropped before
 * each open and recreated after a successful one. Fixture statements go through runStatement(),
 * which hands that connection and token to WideOdbcStatement and copies any result set into plain
 * rows. The port and collation come from files in the folder named by VELMORA_TEST_SQLSERVER_DIR.
 */
#include "SqlServerCatalogue.h"

#include "CatalogueLocation.h"
#include "Failure.h"
#include "Snapshot.h"
#include "WideOdbcStatement.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace {

QString environment(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}

// Reads a file of the server folder as UTF-8. A missing file or an unset folder gives an empty
// string, which port() rejects and collation() passes on as empty.
QString folderFile(const QString& name)
{
    QFile file(SqlServerCatalogue::serverFolder() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// One connection of the fixtures for the whole test process: a new session
// costs the test server a good part of a second.
const QString SqlServerCatalogue::kConnectionName = QStringLiteral("sqlserver-fixture");

// m_login only shapes settings(); the fixture's own connection always logs in as velmora_admin.
SqlServerCatalogue::SqlServerCatalogue(const QString& login) : m_login(login)
{
    ownDatabase();
    reset();
}

QSqlDatabase SqlServerCatalogue::ownDatabase()
{
    QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
    if (!db.isValid())
        db = addDatabase(kConnectionName, CatalogueLocation::parse(deploymentValue(QStringLiteral("velmora_admin"))).settings);
    // The old token is dropped before opening, so after a failed open session() stays empty and
    // the throw carries the driver's error text.
    if (!db.isOpen()) {
        session().reset();
        if (!db.open())
            throw std::runtime_error("fixture connection: " + db.lastError().text().toStdString());
        session() = std::make_shared<int>(0);
    }
    return db;
}

std::shared_ptr<int>& SqlServerCatalogue::session()
{
    static std::shared_ptr<int> token;
    return token;
}

SqlServerCatalogue::~SqlServerCatalogue() = default;

// Truncating restarts the identity columns too.
void SqlServerCatalogue::reset()
{
    // Only these tables are emptied; a table left out of this list keeps its rows from one test to
    // the next.
    for (const char* table : {"Net", "UsersM", "UsersMHistory", "NetType", "BigType", "GG", "LoadInfo", "LeaveWord",
                              "Edition", "LinkCheck", "Installations"})
        exec(QStringLiteral("truncate table %1").arg(QLatin1String(table)));
}

// Closing makes ownDatabase() open the connection again; the connection stays registered under its
// name, so it is not added a second time.
void SqlServerCatalogue::reconnect()
{
    session().reset();
    QSqlDatabase::database(kConnectionName, false).close();
    ownDatabase();
}

QList<QVariantList> SqlServerCatalogue::runStatement(const QString& statement, const QVariantList& values)
{
    QList<QVariantList> result;
    try {
        WideOdbcStatement query(ownDatabase(), session(), statement);
        query.execute(values);
        const QStringList columns = query.columnNames();
        // No columns means the statement produced no result set, as with an insert, delete or
        // truncate, so no rows are read.
        if (columns.isEmpty())
            return result;
        Snapshot snapshot(columns);
        query.readAll(snapshot);
        for (int r = 0; r < snapshot.rowCount(); ++r) {
            QVariantList row;
            for (int c = 0; c < snapshot.columnCount(); ++c)
                row << snapshot.value(r, c);
            result << row;
        }
    } catch (const Failure& failure) {
        throw std::runtime_error(QStringLiteral("fixture statement: %1: %2").arg(statement, failure.text()).toStdString());
    }
    return result;
}

QString SqlServerCatalogue::missingServerReason()
{
    const QString script = environment("VELMORA_SQLSERVER_TEST_SERVER");
    // An unset variable gives an empty path, which is no file, so the reason then ends with an
    // empty path.
    if (QFileInfo(script).isFile())
        return QString();
    return QStringLiteral("SQL Server test server not found at %1").arg(script);
}

QString SqlServerCatalogue::serverFolder()
{
    return environment("VELMORA_TEST_SQLSERVER_DIR");
}

int SqlServerCatalogue::port()
{
    bool ok = false;
    // A port file holding "14330\n" gives 14330; a missing, empty, non-numeric, zero or negative
    // value throws.
    const int port = folderFile(QStringLiteral("port")).trimmed().toInt(&ok);
    if (!ok || port <= 0)
        throw std::runtime_error("no SQL Server test server: VELMORA_TEST_SQLSERVER_DIR has no port file");
    return port;
}

QString SqlServerCatalogue::collation()
{
    for (const QString& line : folderFile(QStringLiteral("admin")).split(QLatin1Char('\n'))) {
        // "COLLATION=" is ten characters long, so mid(10) keeps only the value, and trimming drops
        // a trailing "\r". The first matching line wins.
        if (line.startsWith(QLatin1String("COLLATION=")))
            return line.mid(10).trimmed();
    }
    return QString();
}

QString SqlServerCatalogue::deploymentValue(const QString& login)
{
    return QStringLiteral("sqlserver://%1@127.0.0.1:%2").arg(login).arg(port());
}

QString SqlServerCatalogue::deploymentValue() const
{
    return deploymentValue(m_login);
}

ConnectionSettings SqlServerCatalogue::settings() const
{
    return CatalogueLocation::parse(deploymentValue()).settings;
}

bool SqlServerCatalogue::serverCommand(const QString& script, const QString& command)
{
    QProcess process;
    // Merged channels put both stdout and stderr into the warning. The wait is capped at 120
    // seconds, and a timeout, a crash or a non-zero exit all give false.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), {script, command, serverFolder()});
    const bool finished = process.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("sqlserver-test-server.sh %s failed: %s", qPrintable(command), qPrintable(output));
        return false;
    }
    return true;
}
