/*
 * Runs HAProxy as a child process in front of a set of ServiceProcess instances, and reads
 * HAProxy's view of them through its stats socket. The constructor fixes the balancer's port and
 * creates the services. start() launches any service not yet running, writes haproxy.cfg and
 * starts HAProxy. It then polls servicesUp() until every service is counted up. A readyRead slot
 * gathers HAProxy's merged output into m_output, and stop() and output() add to it.
 */
#include "BalancerProcess.h"

#include "CatalogueLocation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Listening on port 0 lets the system pick a free loopback port; the probe closes on return, and
// the number is left for a process to bind later.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

const QString kBackend = QStringLiteral("services");

// What HAProxy's stats socket answers to one command, or an empty array.
QByteArray askHaproxy(const QString& socketPath, const QByteArray& command)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000))
        return {};
    socket.write(command + '\n');
    QByteArray answer;
    // The answer carries no length or end marker, so reading goes on until 2 s pass with nothing
    // new or the connection ends; a socket that does not connect within 1 s gives an empty array.
    while (socket.waitForReadyRead(2000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

} // namespace

QString haproxyBinary()
{
    // Searches PATH first, then the sbin folders, which PATH may not include.
    QString found = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found;
}

BalancerProcess::BalancerProcess(const QString& catalogue, int services, const QStringList& settings)
    : m_port(freeLoopbackPort())
{
    for (int i = 0; i < services; ++i)
        m_services.push_back(std::make_unique<ServiceProcess>(
            catalogue, QStringList{QStringLiteral("trusted-proxies=127.0.0.1")} + settings));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // This slot runs only when an event loop or a waitFor call delivers readyRead.
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_process.readAll()); });
}

BalancerProcess::~BalancerProcess()
{
    stop();
}

void BalancerProcess::writeConfig() const
{
    // Connection failures (nothing sent) are tried again on another
    // service, after at most "timeout connect"; a request that reached a
    // service is not sent again by this configuration (retry-on
    // conn-failure only), since it may have written.
    QStringList lines{
        QStringLiteral("global"),
        QStringLiteral("    maxconn 4096"),
        QStringLiteral("    stats socket %1 mode 600").arg(statsSocket()),
        QStringLiteral("defaults"),
        QStringLiteral("    mode http"),
        QStringLiteral("    timeout connect 250ms"),
        QStringLiteral("    timeout client 300s"),
        QStringLiteral("    timeout server 300s"),
        QStringLiteral("    timeout http-keep-alive 30s"),
        QStringLiteral("    retries 3"),
        QStringLiteral("    retry-on conn-failure"),
        QStringLiteral("    option redispatch 1"),
        QStringLiteral("frontend catalogue"),
        QStringLiteral("    bind 127.0.0.1:%1").arg(m_port),
        QStringLiteral("    option forwardfor"),
        QStringLiteral("    default_backend %1").arg(kBackend),
        QStringLiteral("backend %1").arg(kBackend),
        QStringLiteral("    balance roundrobin"),
        QStringLiteral("    option httpchk GET /health"),
        QStringLiteral("    http-check expect status 200"),
        QStringLiteral("    timeout check %1ms").arg(m_checkMs),
        QStringLiteral("    default-server inter %1ms fastinter %2ms downinter %1ms fall 2 rise 2 "
                       "observe layer4 error-limit 1 on-error mark-down")
            .arg(m_checkMs)
            .arg(m_checkMs / 2),
    };
    // Servers are named service1, service2 and so on, in m_services order. With the default 500
    // ms, the default-server line reads inter 500ms fastinter 250ms downinter 500ms, and two
    // checks in a row change a server's state.
    for (std::size_t i = 0; i < m_services.size(); ++i)
        lines << QStringLiteral("    server service%1 127.0.0.1:%2 check").arg(i + 1).arg(m_services[i]->port());
    // setCheckIntervalMs() takes effect only through this file, which start() writes before
    // launching HAProxy.
    QFile config(configFile());
    config.open(QIODevice::WriteOnly);
    config.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

bool BalancerProcess::start()
{
    for (auto& service : m_services) {
        if (!service->isRunning() && !service->start())
            return false;
    }
    const QString binary = haproxyBinary();
    if (binary.isEmpty()) {
        m_output += QStringLiteral("haproxy is not installed (scripts/setup.sh installs it)\n");
        return false;
    }
    writeConfig();
    // -db keeps HAProxy in the foreground, so QProcess follows the real process and its output.
    m_process.start(binary, {QStringLiteral("-db"), QStringLiteral("-f"), configFile()});
    if (!m_process.waitForStarted(10000))
        return false;
    return waitForServicesUp(serviceCount());
}

void BalancerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // SIGTERM first, then SIGKILL if HAProxy has not exited after 10 s.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        // Picks up output that the readyRead slot did not receive before the exit.
        m_output += QString::fromUtf8(m_process.readAll());
    }
    for (auto& service : m_services)
        service->stop();
}

QUrl BalancerProcess::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

int BalancerProcess::servicesUp() const
{
    // An empty answer splits into one empty row, which fails the header test and gives -1.
    const QList<QByteArray> rows = askHaproxy(statsSocket(), "show stat").split('\n');
    if (rows.isEmpty() || !rows.front().startsWith("# "))
        return -1;
    // The CSV header begins with "# ", so that prefix is dropped before the status column is found
    // by name.
    const QList<QByteArray> header = rows.front().mid(2).split(',');
    const int statusColumn = header.indexOf("status");
    int up = 0;
    for (const QByteArray& row : rows) {
        const QList<QByteArray> fields = row.split(',');
        // Keeps only server rows of the services backend: field 0 is the proxy name, field 1 the
        // server name, and BACKEND names the backend's summary row.
        if (fields.size() <= statusColumn || fields[0] != kBackend.toLatin1() || fields[1] == "BACKEND")
            continue;
        // "UP 1/2" is a service on its way down; only a plain "UP" counts.
        if (fields[statusColumn] == "UP")
            ++up;
    }
    return up;
}

bool BalancerProcess::waitForServicesUp(int count, int timeoutMs) const
{
    QElapsedTimer waited;
    waited.start();
    // Polls every 100 ms and stops early once HAProxy is no longer running. The exact match also
    // lets a caller wait for a stopped service to be counted down; the -1 from servicesUp() never
    // matches.
    while (waited.elapsed() < timeoutMs) {
        if (m_process.state() != QProcess::Running)
            return false;
        if (servicesUp() == count)
            return true;
        QThread::msleep(100);
    }
    return false;
}

ConnectionSettings BalancerProcess::programSettings(const QString& machineId) const
{
    ConnectionSettings settings = CatalogueLocation::parse(url().toString()).settings;
    settings.service.keyFolder = keyFolder();
    settings.service.machineId = machineId;
    return settings;
}

QString BalancerProcess::output()
{
    // Gives HAProxy up to 200 ms to deliver pending output to the slot before m_output is copied.
    if (m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(200);
    QString text = QStringLiteral("haproxy:\n") + m_output;
    for (std::size_t i = 0; i < m_services.size(); ++i)
        text += QStringLiteral("service %1:\n%2").arg(i + 1).arg(m_services[i]->outputNow());
    return text;
}
