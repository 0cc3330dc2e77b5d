#pragma once

#include "TADOConnection.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// velmora-service run by a test: its configuration and password file in a
// folder of its own, listening on a free loopback port that stays the same
// across restarts.
class ServiceProcess
{
public:
    // settings: more "key=value" lines of the configuration (limits, certificate).
    ServiceProcess(const QString& catalogue, const QStringList& settings = {}, const QString& scheme = QStringLiteral("http"));
    ~ServiceProcess();

    // Starts it and waits until it answers /health (any status); false on failure.
    bool start();
    // Stops it with SIGTERM (a graceful stop), or SIGKILL after 15 s.
    void stop();
    // Ends it at once with SIGKILL: requests in flight get no answer.
    void kill();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    quint16 port() const { return m_port; }
    QUrl url() const;
    QString output() const { return m_output; }
    // The output so far, after waiting a moment for what is on its way.
    QString outputNow();
    QString configFile() const;
    // What a program reaching the catalogue through this service connects
    // with: no driver, no password, a key folder of this service's own.
    ConnectionSettings programSettings(const QString& machineId) const;
    QString keyFolder() const { return m_folder.filePath(QStringLiteral("keys")); }

private:
    QTemporaryDir m_folder;
    QString m_scheme;
    quint16 m_port = 0;
    QProcess m_process;
    QString m_output;
};

// The velmora-service binary of this build.
QString serviceBinary();
