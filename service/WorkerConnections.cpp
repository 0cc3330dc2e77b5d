#include "WorkerConnections.h"

#include "CatalogueLocation.h"
#include "Dialect.h"
#include "Failure.h"

#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One connection per thread and pool: a thread may serve the primary's
// pool and the standby reads' pool.
struct ThreadConnection
{
    const WorkerConnections* owner = nullptr;
    quint64 generation = 0;
    std::unique_ptr<TADOConnection> connection;
};

thread_local std::vector<ThreadConnection> t_connections;

// Tells apart a pool made at the address of one that was destroyed.
QAtomicInteger<quint64> g_generations;

// An ODBC connection string value in braces, so that ";" and "}" in it are kept.
QString odbcValue(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

} // namespace

WorkerConnections::WorkerConnections(const ConnectionSettings& settings)
    : m_settings(settings), m_generation(g_generations.fetchAndAddRelaxed(1) + 1)
{
}

TADOConnection& WorkerConnections::current()
{
    for (ThreadConnection& held : t_connections) {
        if (held.owner == this && held.generation == m_generation)
            return *held.connection;
    }
    // A connection of a pool that is gone is dropped here.
    t_connections.erase(std::remove_if(t_connections.begin(), t_connections.end(),
                                       [this](const ThreadConnection& held) { return held.owner == this; }),
                        t_connections.end());
    ThreadConnection made{this, m_generation, std::make_unique<TADOConnection>(m_settings)};
    installDialect(*made.connection);
    t_connections.push_back(std::move(made));
    return *t_connections.back().connection;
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
