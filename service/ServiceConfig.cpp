/*
 * Builds a ServiceConfig from an INI file and throws ConfigError, naming the key, at the first
 * value that is missing or malformed. Keys are read in a fixed order: the catalogue and its
 * password, the listening address, the TLS files, the numeric limits, the trusted proxies and
 * standby-reads. After that comes a cross-check between the statement limits and the rejection of
 * unknown keys. A numeric key that is absent keeps the default from ServiceConfig's own members,
 * passed in as the fallback.
 */
#include "ServiceConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw ConfigError{text};
}

// The whole file is read as UTF-8, and an error message names both the key and the path it gave.
QString readFile(const QString& key, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1: cannot read \"%2\": %3").arg(key, path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

// The value is parsed as text, so "0.5" and "1e3" are accepted. Zero, a negative number or text
// that is not a number is rejected.
double positiveNumber(const QSettings& ini, const QString& key, double fallback)
{
    if (!ini.contains(key))
        return fallback;
    bool ok = false;
    const double value = ini.value(key).toString().toDouble(&ok);
    if (!ok || value <= 0)
        fail(QStringLiteral("%1: \"%2\" is not a positive number").arg(key, ini.value(key).toString()));
    return value;
}

// The value is parsed as a 64-bit number and checked against `most` before the narrowing cast, so
// text too large for an int is reported instead of wrapping.
int positiveInteger(const QSettings& ini, const QString& key, int fallback, int most)
{
    if (!ini.contains(key))
        return fallback;
    bool ok = false;
    const qlonglong value = ini.value(key).toString().toLongLong(&ok);
    if (!ok || value <= 0 || value > most)
        fail(QStringLiteral("%1: \"%2\" is not a whole number from 1 to %3").arg(key, ini.value(key).toString()).arg(most));
    return int(value);
}

void parseListen(const QString& value, ServiceConfig& config)
{
    // The split is at the last colon, so "[::1]:8443" gives the host "[::1]" and port 8443, with
    // the brackets removed below. A leading colon, as in ":8443", leaves no host and fails.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = colon > 0 ? value.mid(colon + 1).toUInt(&ok) : 0;
    QString host = colon > 0 ? value.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (!ok || port == 0 || port > 65535 || host.isEmpty())
        fail(QStringLiteral("listen: \"%1\" is not of the form HOST:PORT").arg(value));
    if (host != QLatin1String("localhost") && QHostAddress(host).isNull())
        fail(QStringLiteral("listen: \"%1\" is not an IP address").arg(host));
    config.listenHost = host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host;
    config.listenPort = quint16(port);
}

// The same as positiveInteger() except that 0 is accepted.
int wholeNumber(const QSettings& ini, const QString& key, int fallback, int most)
{
    if (!ini.contains(key))
        return fallback;
    bool ok = false;
    const qlonglong value = ini.value(key).toString().toLongLong(&ok);
    if (!ok || value < 0 || value > most)
        fail(QStringLiteral("%1: \"%2\" is not a whole number from 0 to %3").arg(key, ini.value(key).toString()).arg(most));
    return int(value);
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

ServiceConfig ServiceConfig::load(const QString& file)
{
    // The file's existence is checked first, because QSettings opens a missing file as an empty
    // one without reporting an error.
    if (!QFileInfo(file).isFile())
        fail(QStringLiteral("the configuration file \"%1\" does not exist").arg(file));
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        fail(QStringLiteral("the configuration file \"%1\" is not a valid INI file").arg(file));

    ServiceConfig config;
    // An address with several hosts ("postgresql://velmora@db1:5432,db2:5432")
    // is read by QSettings as a list of its comma-separated parts.
    const QVariant catalogue = ini.value(QStringLiteral("catalogue"));
    // The parts are joined back with commas and trimmed only after the join.
    config.catalogue = (catalogue.typeId() == QMetaType::QStringList ? catalogue.toStringList().join(QLatin1Char(','))
                                                                      : catalogue.toString())
                           .trimmed();
    if (config.catalogue.isEmpty())
        fail(QStringLiteral("catalogue: missing (for example postgresql://velmora@db:5432)"));
    const QString passwordFile = ini.value(QStringLiteral("password-file")).toString();
    if (!passwordFile.isEmpty())
        config.password = readFile(QStringLiteral("password-file"), passwordFile).section(QLatin1Char('\n'), 0, 0).trimmed();
    else if (!config.catalogue.startsWith(QLatin1String("sqlite:")))
        fail(QStringLiteral("password-file: missing"));

    const QString listen = ini.value(QStringLiteral("listen")).toString();
    if (listen.isEmpty())
        fail(QStringLiteral("listen: missing (HOST:PORT)"));
    parseListen(listen, config);

    const QString certificate = ini.value(QStringLiteral("certificate")).toString();
    const QString key = ini.value(QStringLiteral("key")).toString();
    if (certificate.isEmpty() != key.isEmpty())
        fail(QStringLiteral("certificate and key: give both or neither"));
    // Plain HTTP is allowed only when the service listens on a loopback address.
    if (certificate.isEmpty() && !isLoopbackHost(config.listenHost))
        fail(QStringLiteral("certificate and key: needed, since %1 is not a loopback address").arg(config.listenHost));
    if (!certificate.isEmpty()) {
        config.certificatePem = readFile(QStringLiteral("certificate"), certificate);
        config.keyPem = readFile(QStringLiteral("key"), key);
        // The PEM texts are checked only for their markers. "PRIVATE KEY-----" matches the PKCS#8
        // header as well as the RSA and EC variants.
        if (!config.certificatePem.contains(QLatin1String("-----BEGIN CERTIFICATE-----")))
            fail(QStringLiteral("certificate: \"%1\" is not a PEM certificate").arg(certificate));
        if (!config.keyPem.contains(QLatin1String("PRIVATE KEY-----")))
            fail(QStringLiteral("key: \"%1\" is not a PEM private key").arg(key));
    }

    config.poolSize = positiveInteger(ini, QStringLiteral("pool-size"), config.poolSize, 256);
    config.connectionTimeoutSeconds =
        positiveInteger(ini, QStringLiteral("connection-timeout"), config.connectionTimeoutSeconds, 3600);
    config.statementTimeoutSeconds =
        positiveInteger(ini, QStringLiteral("statement-timeout"), config.statementTimeoutSeconds, 3600);
    config.statementsPerMinute = positiveNumber(ini, QStringLiteral("statements-per-minute"), config.statementsPerMinute);
    config.statementBurst = positiveNumber(ini, QStringLiteral("statement-burst"), config.statementBurst);
    config.enrolmentsPerHour = positiveNumber(ini, QStringLiteral("enrolments-per-hour"), config.enrolmentsPerHour);
    config.maxStatements = positiveInteger(ini, QStringLiteral("max-statements"), config.maxStatements, 100000);
    // The limit 1 << 30 is 1073741824 bytes. The default is narrowed to int to pass as the
    // fallback.
    config.maxBodyBytes = positiveInteger(ini, QStringLiteral("max-body-bytes"), int(config.maxBodyBytes), 1 << 30);
    config.sharedResultsSeconds =
        wholeNumber(ini, QStringLiteral("shared-results-seconds"), config.sharedResultsSeconds, 3600);
    config.sharedResultsMegabytes =
        positiveInteger(ini, QStringLiteral("shared-results-megabytes"), config.sharedResultsMegabytes, 65536);
    config.keyCacheSeconds = wholeNumber(ini, QStringLiteral("key-cache-seconds"), config.keyCacheSeconds, 3600);

    // QSettings splits a comma-separated value into a list. Each address is stored in
    // QHostAddress's normalised text.
    for (const QString& entry : ini.value(QStringLiteral("trusted-proxies")).toStringList()) {
        const QHostAddress proxy(entry.trimmed());
        if (proxy.isNull())
            fail(QStringLiteral("trusted-proxies: \"%1\" is not an IP address").arg(entry.trimmed()));
        config.trustedProxies << proxy.toString();
    }

    // An absent key reads as "no". Any value other than exactly "yes" or "no" is an error.
    const QString standbyReads = ini.value(QStringLiteral("standby-reads"), QStringLiteral("no")).toString().trimmed();
    if (standbyReads != QLatin1String("yes") && standbyReads != QLatin1String("no"))
        fail(QStringLiteral("standby-reads: \"%1\" is neither yes nor no").arg(standbyReads));
    config.standbyReads = standbyReads == QLatin1String("yes");

    // A bucket never holds more than statement-burst tokens, so a request that needs more could
    // never take them. For example, burst 50 and max-statements 60 would reject every request of
    // 51 to 60 statements.
    if (config.maxStatements > config.statementBurst)
        fail(QStringLiteral("max-statements (%1) is more than statement-burst (%2): such a request could never run")
                 .arg(config.maxStatements)
                 .arg(config.statementBurst));

    const QStringList known{QStringLiteral("catalogue"), QStringLiteral("password-file"), QStringLiteral("listen"),
                            QStringLiteral("certificate"), QStringLiteral("key"), QStringLiteral("pool-size"),
                            QStringLiteral("connection-timeout"), QStringLiteral("statement-timeout"),
                            QStringLiteral("statements-per-minute"), QStringLiteral("statement-burst"),
                            QStringLiteral("enrolments-per-hour"), QStringLiteral("max-statements"),
                            QStringLiteral("max-body-bytes"), QStringLiteral("trusted-proxies"),
                            QStringLiteral("shared-results-seconds"), QStringLiteral("shared-results-megabytes"),
                            QStringLiteral("key-cache-seconds"), QStringLiteral("standby-reads")};
    // A key inside an INI section appears as "section/key", which is not in the list, so sections
    // are rejected as well as misspelt keys.
    for (const QString& name : ini.allKeys()) {
        if (!known.contains(name))
            fail(QStringLiteral("unknown key \"%1\"").arg(name));
    }
    return config;
}
