/*
 * Runs one velmora-service child per instance, from a temporary folder that holds a password file
 * and service.ini. The constructor writes both files and fixes the port, so every start() reuses
 * the same address. start() launches the binary and waits for the port to accept connections.
 * stop() and kill() end the process and keep its remaining output.
 */
#include "ServiceProcess.h"

#include "CatalogueLocation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

QString serviceBinary()
{
    // A compile-time definition supplies the path.
    return QStringLiteral(VELMORA_SERVICE_BINARY);
}

ServiceProcess::ServiceProcess(const QString& catalogue, const QStringList& settings, const QString& scheme)
    : m_scheme(scheme), m_port(freeLoopbackPort())
{
    // The password file is written before the configuration, because the configuration points at
    // its path.
    QFile password(m_folder.filePath(QStringLiteral("password")));
    password.open(QIODevice::WriteOnly);
    password.write(CatalogueLocation::programPassword().toUtf8() + '\n');
    password.close();
    QFile config(configFile());
    config.open(QIODevice::WriteOnly);
    QStringList lines{QStringLiteral("catalogue=%1").arg(catalogue),
                      QStringLiteral("password-file=%1").arg(password.fileName()),
                      QStringLiteral("listen=127.0.0.1:%1").arg(m_port), QStringLiteral("pool-size=4")};
    // Caller settings come after the four fixed lines.
    lines << settings;
    config.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += QString::fromUtf8(m_process.readAll()); });
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

QString ServiceProcess::configFile() const
{
    return m_folder.filePath(QStringLiteral("service.ini"));
}

ConnectionSettings ServiceProcess::programSettings(const QString& machineId) const
{
    ConnectionSettings settings = CatalogueLocation::parse(url().toString()).settings;
    settings.service.keyFolder = keyFolder();
    settings.service.machineId = machineId;
    return settings;
}

QUrl ServiceProcess::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(m_port));
}

bool ServiceProcess::start()
{
    m_process.start(serviceBinary(), {QStringLiteral("--config"), configFile()});
    if (!m_process.waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    // Ready means the port accepts a TCP connection within 30 s; an early exit of the process
    // returns false.
    while (waited.elapsed() < 30000) {
        if (m_process.state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        // Pauses between attempts, and lets pending output reach the readyRead slot.
        m_process.waitForReadyRead(100);
    }
    return false;
}

QString ServiceProcess::outputNow()
{
    // Keeps waiting as long as new output arrives within 300 ms.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(300)) {
    }
    return m_output;
}

void ServiceProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Allows 15 s for a graceful exit before SIGKILL.
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_output += QString::fromUtf8(m_process.readAll());
}

void ServiceProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGKILL at once, then up to 5 s to reap the process.
    m_process.kill();
    m_process.waitForFinished(5000);
    m_output += QString::fromUtf8(m_process.readAll());
}
