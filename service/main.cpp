// velmora-service: the catalogue service. See CatalogueService.h for what it
// answers and ServiceConfig.h for its configuration file.
#include "CatalogueService.h"
#include "Failure.h"
#include "HttpServer.h"
#include "ServiceConfig.h"
#include "TADOQuery.h"
#include "StandbyReads.h"
#include "WorkerConnections.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QtDebug>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr int kUsageError = 2;

int usageError(const QString& text)
{
    QTextStream(stderr) << "velmora-service: " << text << "\n";
    return kUsageError;
}

// The catalogue must hold the service's table; a server that does not answer
// yet is no reason not to start (it is tried again on every request).
bool catalogueReady(const ConnectionSettings& settings)
{
    TADOConnection connection(settings);
    try {
        TADOQuery query(connection, QStringLiteral("start"), 30);
        query.setStatement({QStringLiteral("select count(*) as Installations from Installations")});
        query.open();
        qInfo().noquote() << QStringLiteral("catalogue ready, %1 installations enrolled")
                                 .arg(query.fieldAsInteger(QStringLiteral("Installations")));
    } catch (const Failure& failure) {
        if (failure.kind() == Failure::Kind::MissingTable || failure.kind() == Failure::Kind::PermissionRefused) {
            qCritical().noquote() << "the catalogue has no table Installations the service may use; run"
                                  << "\"velmora-admin upgrade\" as the catalogue's owner:" << failure.text();
            return false;
        }
        qWarning().noquote() << "the catalogue does not answer yet:" << failure.text();
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-service"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    qSetMessagePattern(QStringLiteral("%{if-warning}warning: %{endif}%{if-critical}error: %{endif}%{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Velmora catalogue service: holds the catalogue's database login and serves\n"
        "installations of Velmora over HTTPS.\n\n"
        "Example:\n  velmora-service --config /etc/velmora/service.ini\n\n"
        "Configuration keys (INI): catalogue, password-file, listen, certificate, key,\n"
        "pool-size, connection-timeout, statement-timeout, statements-per-minute,\n"
        "statement-burst, enrolments-per-hour, max-statements, max-body-bytes,\n"
        "trusted-proxies, shared-results-seconds, shared-results-megabytes,\n"
        "key-cache-seconds, standby-reads.\n"
        "Exit status 2: a usage or configuration error."));
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("The configuration file."),
                                          QStringLiteral("FILE"));
    parser.addOption(configOption);
    const QCommandLineOption helpOption = parser.addHelpOption();
    parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << "velmora-service " << VELMORA_VERSION << "\n";
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (!parser.isSet(configOption))
        return usageError(QStringLiteral("--config FILE is required (see --help)"));

    ServiceConfig config;
    ConnectionSettings settings;
    try {
        config = ServiceConfig::load(parser.value(configOption));
        settings = serviceConnectionSettings(config);
    } catch (const ConfigError& error) {
        return usageError(error.text);
    } catch (const Failure& failure) {
        return usageError(QStringLiteral("catalogue: %1").arg(failure.text()));
    }
    // The reads every installation shares, on a standby of the catalogue.
    std::unique_ptr<WorkerConnections> standby;
    if (config.standbyReads) {
        const std::optional<ConnectionSettings> standbySettings = StandbyReads::settingsFor(settings);
        if (!standbySettings)
            return usageError(QStringLiteral("standby-reads: needs a PostgreSQL catalogue of several hosts "
                                             "(postgresql://LOGIN@PRIMARY:PORT,STANDBY:PORT)"));
        standby = std::make_unique<WorkerConnections>(*standbySettings);
    }
    if (!catalogueReady(settings))
        return 1;

    // SIGTERM and SIGINT end the service through the event loop; blocked
    // before the worker threads start, so that they inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    QSocketNotifier stopNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo info;
        if (read(signalFd, &info, sizeof info) > 0)
            qInfo().noquote() << "stopping on signal" << info.ssi_signo;
        app.quit();
    });

    WorkerConnections connections(settings);
    CatalogueService service(config, connections, standby.get());
    HttpServer::Options options;
    options.host = config.listenHost;
    options.port = config.listenPort;
    options.threads = config.poolSize;
    options.connectionTimeoutSeconds = config.connectionTimeoutSeconds;
    options.maxBodyBytes = config.maxBodyBytes;
    options.certificatePem = config.certificatePem.toUtf8();
    options.keyPem = config.keyPem.toUtf8();
    options.trustedProxies = config.trustedProxies;
    HttpServer server(
        options, [&](const HttpRequest& r) { return service.handle(r); },
        [&](const HttpRequest& r) { return service.tooLarge(r); },
        [&](const HttpRequest& r, int status, double seconds) { service.observe(r, status, seconds); });
    QString error;
    if (!server.start(&error)) {
        qCritical().noquote() << error;
        return 1;
    }
    qInfo().noquote() << QStringLiteral("listening on %1 port %2 (%3), %4 workers")
                             .arg(config.listenHost)
                             .arg(config.listenPort)
                             .arg(config.usesTls() ? QStringLiteral("HTTPS") : QStringLiteral("plain HTTP, loopback"))
                             .arg(config.poolSize);
    const int status = app.exec();
    server.stop();
    close(signalFd);
    return status;
}
