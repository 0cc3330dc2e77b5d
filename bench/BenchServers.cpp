/*
 * Drives a throw-away test server through a bash script. start runs the script with "start", the
 * folder and any extra arguments, then reads the port the script prints. stop runs the script with
 * "stop" only while a port is known, so the port doubles as the running flag. address and settings
 * build a connection from that port.
 */
#include "BenchServers.h"

#include "CatalogueLocation.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

// The script path is fixed at build time, under the source tree's scripts folder.
BenchScriptServer::BenchScriptServer(const QString& script, const QString& folder, const QStringList& arguments,
                                     const QProcessEnvironment& environment)
    : m_script(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/") + script), m_folder(folder), m_arguments(arguments),
      m_environment(environment)
{
}

BenchScriptServer::~BenchScriptServer()
{
    stop();
}

bool BenchScriptServer::start()
{
    QProcess script;
    script.setProcessEnvironment(m_environment);
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("bash"), QStringList{m_script, QStringLiteral("start"), m_folder} + m_arguments);
    // Waits with no time limit, so a script that hangs also blocks start.
    script.waitForFinished(-1);
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral(R"(PORT=(\d+))")).match(QString::fromLocal8Bit(script.readAllStandardOutput()));
    // A port counts only if the script exited normally with code 0 and printed PORT= followed by
    // digits, as in PORT=54321. Otherwise the port is 0, which also makes stop do nothing.
    m_port = script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0 && port.hasMatch()
                 ? port.captured(1).toInt()
                 : 0;
    return m_port != 0;
}

void BenchScriptServer::stop()
{
    if (!m_port)
        return;
    QProcess::execute(QStringLiteral("bash"), {m_script, QStringLiteral("stop"), m_folder});
    // Cleared so that a second stop, such as the destructor's after an explicit stop, runs
    // nothing.
    m_port = 0;
}

QString BenchScriptServer::address(const QString& login) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2").arg(login).arg(m_port);
}

ConnectionSettings BenchScriptServer::settings(const QString& login) const
{
    return CatalogueLocation::parse(address(login)).settings;
}

void openFolderToServerUser(const QString& folder)
{
    // Adds read and search rights for group and others, keeping every right the folder already
    // has.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ExeGroup | QFileDevice::ReadGroup |
                                      QFileDevice::ExeOther | QFileDevice::ReadOther);
}
