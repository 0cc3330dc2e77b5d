#include "WorkerConnections.h"

#include "CatalogueLocation.h"
#include "Dialect.h"
#include "Failure.h"

#include <QUrl>

#include <memory>

namespace {

// One connection per thread and pool; a thread serves one pool in practice.
struct ThreadConnection
{
    const WorkerConnections* owner = nullptr;
    std::unique_ptr<TADOConnection> connection;
};

thread_local ThreadConnection t_connection;

// An ODBC connection string value in braces, so that ";" and "}" in it are kept.
QString odbcValue(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

} // namespace

WorkerConnections::WorkerConnections(const ConnectionSettings& settings) : m_settings(settings) {}

TADOConnection& WorkerConnections::current()
{
    if (t_connection.owner != this || !t_connection.connection) {
        t_connection.connection = std::make_unique<TADOConnection>(m_settings);
        t_connection.owner = this;
        installDialect(*t_connection.connection);
    }
    return *t_connection.connection;
}

ConnectionSettings serviceConnectionSettings(const ServiceConfig& config)
{
    ConnectionSettings settings = CatalogueLocation::parse(config.catalogue).settings;
    if (settings.server == ServerKind::Sqlite)
        return settings;
    if (settings.driver == QLatin1String("QPSQL")) {
        settings.password = config.password;
        return settings;
    }
    // ODBC: the password is a pair of the connection string the program builds.
    const QString builtIn = CatalogueLocation::programPassword();
    const QString pair = settings.server == ServerKind::SqlServer ? QStringLiteral("PWD=") : QStringLiteral("Pwd=");
    const qsizetype at = settings.databaseName.indexOf(pair + builtIn + QLatin1Char(';'));
    if (at < 0)
        throw Failure(QStringLiteral("The connection string of \"%1\" has no password to replace").arg(config.catalogue));
    settings.databaseName.replace(at + pair.size(), builtIn.size(), odbcValue(config.password));
    return settings;
}
