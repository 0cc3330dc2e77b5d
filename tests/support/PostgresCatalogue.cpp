/*
 * Points the fixture at a PostgreSQL test server described by environment variables. The fixture
 * itself always connects natively with the owner login, straight to the server's port. settings()
 * gives the program a deployment value for the chosen driver kind and login, routed through a
 * connection pooler when one is configured. The constructor empties every catalogue table, so each
 * test starts with no rows and restarted identities. port() and programPort() throw when the
 * variables name no usable server.
 */
#include "PostgresCatalogue.h"

#include "CatalogueLocation.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace {

QString environment(const char* name)
{
    // Trimming makes a value of only spaces count as unset.
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}

} // namespace

PostgresCatalogue::PostgresCatalogue(Kind kind, const QString& login) : m_kind(kind), m_login(login)
{
    // The owner connection is always Native with the owner login, so deploymentValue() gives it
    // port(), never the pooler's port.
    ConnectionSettings owner = CatalogueLocation::parse(deploymentValue(Kind::Native, QStringLiteral("velmora_admin"))).settings;
    openOwnConnection(owner);
    reset();
}

PostgresCatalogue::~PostgresCatalogue() = default;

void PostgresCatalogue::reset()
{
    // Not a statement PostgreSQL prepares, so it is run directly.
    QSqlQuery query(database());
    // "restart identity" resets the serial counters, so ids start again from 1 in each test.
    if (!query.exec(QStringLiteral("truncate table Net, UsersM, UsersMHistory, NetType, BigType, GG, LoadInfo, LeaveWord, Edition, Installations "
                                   "restart identity")))
        throw std::runtime_error("emptying the catalogue: " + query.lastError().text().toStdString());
}

void PostgresCatalogue::reconnect()
{
    // Closes and reopens the same named connection with the settings it was first opened with.
    QSqlDatabase db = database();
    db.close();
    if (!db.open())
        throw std::runtime_error("reconnecting the fixture: " + db.lastError().text().toStdString());
}

QString PostgresCatalogue::host()
{
    const QString value = environment("VELMORA_TEST_PG_HOST");
    return value.isEmpty() ? QStringLiteral("127.0.0.1") : value;
}

QString PostgresCatalogue::serverFolder()
{
    return environment("VELMORA_TEST_PG_DIR");
}

int PostgresCatalogue::port()
{
    QString value = environment("VELMORA_TEST_PG_PORT");
    // An explicit port variable wins. Otherwise the port is read from the file "port" in the
    // server folder, e.g. a file holding "5433" gives 5433.
    if (value.isEmpty() && !serverFolder().isEmpty()) {
        QFile file(serverFolder() + QStringLiteral("/port"));
        if (file.open(QIODevice::ReadOnly))
            value = QString::fromLatin1(file.readAll()).trimmed();
    }
    bool ok = false;
    const int port = value.toInt(&ok);
    // An unreadable, non-numeric, zero or negative value throws instead of returning.
    if (!ok || port <= 0)
        throw std::runtime_error("no PostgreSQL test server: set VELMORA_TEST_PG_DIR or VELMORA_TEST_PG_PORT");
    return port;
}

bool PostgresCatalogue::throughPooler()
{
    return !environment("VELMORA_TEST_PG_POOLER_DIR").isEmpty();
}

int PostgresCatalogue::programPort()
{
    // With no pooler configured, the program connects to the same port as the fixture.
    if (!throughPooler())
        return port();
    QFile file(environment("VELMORA_TEST_PG_POOLER_DIR") + QStringLiteral("/port"));
    bool ok = false;
    // The pooler folder's "port" file must exist and hold a positive number.
    const int port = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed().toInt(&ok) : 0;
    if (!ok || port <= 0)
        throw std::runtime_error("VELMORA_TEST_PG_POOLER_DIR names no running pooler");
    return port;
}

QString PostgresCatalogue::deploymentValue(Kind kind, const QString& login)
{
    const QString scheme = kind == Kind::Native ? QStringLiteral("postgresql") : QStringLiteral("postgresql-odbc");
    // Only the owner login goes straight to the server. Any other login gets programPort(), which
    // is the pooler's port when one is configured.
    const bool owner = login == QLatin1String("velmora_admin");
    return QStringLiteral("%1://%2@%3:%4").arg(scheme, login, host()).arg(owner ? port() : programPort());
}

PostgresCatalogue::Kind PostgresCatalogue::kindOf(const QString& name)
{
    // Only the exact name "QODBC" maps to Odbc. Any other driver name, empty included, is Native.
    return name == QLatin1String("QODBC") ? Kind::Odbc : Kind::Native;
}

QString PostgresCatalogue::deploymentValue() const
{
    return deploymentValue(m_kind, m_login);
}

ConnectionSettings PostgresCatalogue::settings() const
{
    // Parsing deploymentValue() keeps settings() and the deployment value describing the same
    // connection.
    return CatalogueLocation::parse(deploymentValue()).settings;
}
