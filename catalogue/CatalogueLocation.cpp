#include "CatalogueLocation.h"

#include "Failure.h"
#include "ScopedDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUrl>

#ifndef VELMORA_BUILD_CATALOGUE
// Without these build definitions both values are empty text; deploymentValue() then falls back to
// the empty address, which parse() maps to the embedded SQLite file.
#define VELMORA_BUILD_CATALOGUE ""
#endif
#ifndef VELMORA_SERVICE_CA
#define VELMORA_SERVICE_CA ""
#endif

namespace CatalogueLocation {
namespace {

// Shared by both ODBC kinds: ODBC 3 behaviour and 30-second login and connection timeouts.
const QString kOdbcOptions = QStringLiteral(
    "SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3;SQL_ATTR_LOGIN_TIMEOUT=30;SQL_ATTR_CONNECTION_TIMEOUT=30");

// Keys match case-insensitively and the first match wins, with its value trimmed. Pairs without
// '=' or with nothing before it are skipped, and a missing key gives the empty text, e.g. "User
// ID" in "a=1; user id = app" gives "app".
QString valueOf(const QString& connectionString, const QString& key)
{
    for (const QString& pair : connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0 && pair.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return pair.mid(eq + 1).trimmed();
    }
    return QString();
}

// Bytes 18 and 19 of an SQLite file are 2 in write-ahead-log mode.
bool inWriteAheadLogMode(const QString& path)
{
    QFile file(path);
    // An unreadable file, or one shorter than 20 bytes, counts as not in that mode.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.at(18) == 2 && header.at(19) == 2;
}

bool loopbackHost(const QString& host)
{
    const QHostAddress address(host);
    return host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

Location serviceLocation(const QUrl& url, const QString& value)
{
    // The service address may carry no user name and no path beyond a lone "/"; plain http is
    // refused except toward this machine.
    if (!url.isValid() || url.host().isEmpty() || !url.userName().isEmpty() || (url.path() != QLatin1String("/") && !url.path().isEmpty()))
        throw Failure(QStringLiteral("The catalogue service address \"%1\" is not of the form https://host[:port]").arg(value));
    if (url.scheme() == QLatin1String("http") && !loopbackHost(url.host()))
        throw Failure(QStringLiteral("The catalogue service at \"%1\" must be reached over https").arg(value));
    Location location;
    ServiceSettings& service = location.settings.service;
    service.address = url.adjusted(QUrl::RemovePath);
    service.caCertificateFile = serviceCaCertificate();
    service.keyFolder = serviceKeyFolder();
    service.connectTimeoutSeconds = kConnectionTimeoutSeconds;
    location.settings.connectTimeoutSeconds = kConnectionTimeoutSeconds;
    return location;
}

QUrl serverUrl(const QString& value)
{
    const QUrl url(value, QUrl::StrictMode);
    // StrictMode rejects malformed text, and a login is required because it becomes the database
    // user.
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty())
        throw Failure(QStringLiteral("The catalogue address \"%1\" is not of the form kind://login@host[:port]").arg(value));
    return url;
}

// "postgresql://LOGIN@HOST[:PORT],HOST[:PORT]...": a primary and its
// standbys. libpq tries the hosts in the order given and keeps the first
// that takes writes (target_session_attrs=read-write), so after a failover
// the next connection finds the new primary by itself. Each host gets
// kSeveralHostsTimeoutSeconds to answer, so that a host that is gone
// delays a connection by that much at most.
Location severalHostsLocation(const QString& value)
{
    const qsizetype schemeEnd = value.indexOf(QLatin1String("://"));
    const QString scheme = value.left(schemeEnd);
    if (scheme != QLatin1String("postgresql"))
        throw Failure(QStringLiteral("The catalogue address \"%1\" names several hosts, which only postgresql:// takes").arg(value));
    const QString rest = value.mid(schemeEnd + 3);
    // Without an '@', at is -1, so the whole rest becomes the host list and the empty login below
    // refuses it.
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    QString hostList = rest.mid(at + 1);
    if (hostList.endsWith(QLatin1Char('/')))
        hostList.chop(1);
    const QString login = at > 0 ? rest.left(at) : QString();
    if (login.isEmpty() || hostList.contains(QLatin1Char('/')) || hostList.contains(QLatin1Char('?')))
        throw Failure(QStringLiteral("The catalogue address \"%1\" is not of the form "
                                     "postgresql://login@host[:port],host[:port]...").arg(value));
    QStringList hosts;
    QStringList ports;
    for (const QString& entry : hostList.split(QLatin1Char(','))) {
        // Each entry is read as the host and port of an address of its own.
        const QUrl url(QStringLiteral("postgresql://%1@%2").arg(login, entry), QUrl::StrictMode);
        // An empty entry (",," or a trailing comma) or one carrying a path is refused.
        if (entry.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty() || url.path() != QString())
            throw Failure(QStringLiteral("The catalogue address \"%1\" names a host \"%2\" that is not of the form "
                                         "host[:port]").arg(value, entry));
        hosts << url.host();
        ports << QString::number(url.port(5432));
    }
    Location location;
    ConnectionSettings& s = location.settings;
    s.connectTimeoutSeconds = kSeveralHostsTimeoutSeconds;
    s.server = ServerKind::Postgresql;
    s.driver = QStringLiteral("QPSQL");
    s.databaseName = kInitialCatalog;
    s.hostName = hosts.join(QLatin1Char(','));
    // Parsed through QUrl so that libpq gets the login in QUrl's decoded form, not percent-encoded
    // as written.
    s.userName = QUrl(QStringLiteral("postgresql://%1@h").arg(login)).userName();
    s.password = programPassword();
    s.connectOptions = QStringLiteral("connect_timeout=%1;port=%2;target_session_attrs=read-write")
                           .arg(kSeveralHostsTimeoutSeconds)
                           .arg(ports.join(QLatin1Char(',')));
    return location;
}

bool namesSeveralHosts(const QString& value)
{
    const qsizetype schemeEnd = value.indexOf(QLatin1String("://"));
    // A value without "://", or one starting with it, is never a host list.
    if (schemeEnd <= 0)
        return false;
    // Only the authority, up to the first '/', is searched, so a comma in a path does not count.
    const QString authority = value.mid(schemeEnd + 3).section(QLatin1Char('/'), 0, 0);
    return authority.contains(QLatin1Char(','));
}

} // namespace

QString serviceCaCertificate()
{
    return QString::fromUtf8(VELMORA_SERVICE_CA);
}

QString serviceKeyFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("service-keys"));
}

QString deploymentValue()
{
    // A non-empty environment variable overrides the address compiled in; an empty one counts as
    // unset.
    const QByteArray fromEnvironment = qgetenv(kEnvironmentVariable.toLatin1().constData());
    if (!fromEnvironment.isEmpty())
        return QString::fromUtf8(fromEnvironment);
    return QString::fromUtf8(VELMORA_BUILD_CATALOGUE);
}

QString adoConnectionString(const QString& login, const QString& dataSource)
{
    // The password comes from programPassword(), never from the catalogue address.
    return QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;"
                          "User ID=%2;Initial Catalog=%3;Data Source=%4")
        .arg(programPassword(), login, kInitialCatalog, dataSource);
}

QString freeTdsConnectionString(const QString& ado)
{
    // Reads the ADO string back: "db,1500" gives Server=db and Port=1500, and a Data Source
    // without a comma keeps port 1433.
    const QString dataSource = valueOf(ado, QStringLiteral("Data Source"));
    QString server = dataSource;
    QString port = QStringLiteral("1433");
    const qsizetype comma = dataSource.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        server = dataSource.left(comma).trimmed();
        port = dataSource.mid(comma + 1).trimmed();
    }
    return QStringLiteral("DRIVER={FreeTDS};Server=%1;Port=%2;Database=%3;UID=%4;PWD=%5;"
                          "TDS_Version=7.4;ClientCharset=UTF-8")
        .arg(server, port, valueOf(ado, QStringLiteral("Initial Catalog")),
             valueOf(ado, QStringLiteral("User ID")), valueOf(ado, QStringLiteral("Password")));
}

QString embeddedCataloguePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("catalogue.sqlite"));
}

ConnectionSettings sqliteSettings(const QString& path, int busyTimeoutMs)
{
    return ScopedDatabase::sqliteFile(path, QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
}

ConnectionSettings readOnlySqliteSettings(const QString& path, int busyTimeoutMs)
{
    ConnectionSettings s = sqliteSettings(path, busyTimeoutMs);
    // SQLite cannot open a write-ahead-log database read-only when it can neither find nor create
    // the -shm and -wal files beside it. In exactly that case the file is opened as an immutable
    // URI, which skips them.
    const bool folderWritable = QFileInfo(QFileInfo(path).absolutePath()).isWritable();
    const bool logFilesThere = QFileInfo::exists(path + QStringLiteral("-shm")) &&
                               QFileInfo::exists(path + QStringLiteral("-wal"));
    if (!folderWritable && !logFilesThere && inWriteAheadLogMode(path)) {
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("immutable=1"));
        s.databaseName = uri.toString(QUrl::FullyEncoded);
        s.connectOptions += QStringLiteral(";QSQLITE_OPEN_URI");
    }
    s.connectOptions += QStringLiteral(";QSQLITE_OPEN_READONLY");
    return s;
}

bool sqliteFileWritable(const QString& path)
{
    const QFileInfo file(path);
    // The folder must be writable too, since SQLite creates its journal files beside the database;
    // a missing file counts as writable when the folder can hold it.
    return QFileInfo(file.absolutePath()).isWritable() && (!file.exists() || file.isWritable());
}

Location parse(const QString& value)
{
    // Order matters: the sqlite and http(s) prefixes are tested before any URL parsing, and a
    // comma host list before the single-address parse.
    const QString v = value.trimmed();
    if (v.isEmpty())
        return Location{sqliteSettings(embeddedCataloguePath()), true};
    // "sqlite:/data/c.sqlite" gives the path "/data/c.sqlite"; the text after the seven-character
    // prefix is used as it stands.
    if (v.startsWith(QLatin1String("sqlite:")))
        return Location{sqliteSettings(v.mid(7)), true};

    if (v.startsWith(QLatin1String("https://")) || v.startsWith(QLatin1String("http://")))
        return serviceLocation(QUrl(v, QUrl::StrictMode), v);

    if (namesSeveralHosts(v))
        return severalHostsLocation(v);
    const QUrl url = serverUrl(v);
    const QString scheme = url.scheme();
    Location location;
    ConnectionSettings& s = location.settings;
    s.connectTimeoutSeconds = kConnectionTimeoutSeconds;
    if (scheme == QLatin1String("sqlserver")) {
        const QString dataSource = url.port() > 0 ? QStringLiteral("%1,%2").arg(url.host()).arg(url.port())
                                                  : url.host();
        s.server = ServerKind::SqlServer;
        s.driver = QStringLiteral("QODBC");
        s.databaseName = freeTdsConnectionString(adoConnectionString(url.userName(), dataSource));
        s.connectOptions = kOdbcOptions;
    } else if (scheme == QLatin1String("postgresql")) {
        s.server = ServerKind::Postgresql;
        s.driver = QStringLiteral("QPSQL");
        s.databaseName = kInitialCatalog;
        s.hostName = url.host();
        // Without a port in the address, PostgreSQL's 5432 is used.
        s.port = url.port(5432);
        s.userName = url.userName();
        s.password = programPassword();
        s.connectOptions = QStringLiteral("connect_timeout=%1").arg(kConnectionTimeoutSeconds);
    } else if (scheme == QLatin1String("postgresql-odbc")) {
        s.server = ServerKind::Postgresql;
        s.driver = QStringLiteral("QODBC");
        // Debian registers psqlODBC with CommLog=1, which writes every
        // session to a file in /tmp; the program keeps nothing locally.
        s.databaseName = QStringLiteral("DRIVER={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3;"
                                        "Uid=%4;Pwd=%5;ConnSettings=;CommLog=0;Debug=0;")
                             .arg(url.host())
                             .arg(url.port(5432))
                             .arg(kInitialCatalog, url.userName(), programPassword());
        s.connectOptions = kOdbcOptions;
    } else {
        // Any other scheme is refused, with both the scheme and the whole address in the message.
        throw Failure(QStringLiteral("Unknown catalogue kind \"%1\" in \"%2\"").arg(scheme, v));
    }
    return location;
}

} // namespace CatalogueLocation
