#pragma once

#include "ServiceProcess.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

// HAProxy (Debian's haproxy) run by a test in front of several velmora-service
// processes on one catalogue, all on loopback. HAProxy checks each service's
// /health every half second and sends requests only to the services that
// answer it; a request that cannot reach a service goes to another one. The
// services keep their ports across restarts, so a test can stop, kill and
// start any of them while the balancer runs.
class BalancerProcess
{
public:
    // settings: more "key=value" lines for every service's configuration.
    BalancerProcess(const QString& catalogue, int services = 2, const QStringList& settings = {});
    ~BalancerProcess();
    BalancerProcess(const BalancerProcess&) = delete;
    BalancerProcess& operator=(const BalancerProcess&) = delete;

    // How often HAProxy checks each service's /health, and how long it waits
    // for the answer; half a second unless set before start(). A longer
    // interval keeps a machine's own overload from taking services out.
    void setCheckIntervalMs(int ms) { m_checkMs = ms; }

    // Starts the services, then HAProxy, and waits until HAProxy counts every
    // service up; false on failure (output() says why).
    bool start();
    // Stops HAProxy and the services.
    void stop();

    // The address installations use: HAProxy's.
    QUrl url() const;
    int serviceCount() const { return int(m_services.size()); }
    ServiceProcess& service(int index) { return *m_services.at(std::size_t(index)); }

    // The services HAProxy's health checks count up at the moment (-1 when
    // HAProxy does not answer).
    int servicesUp() const;
    // Waits until HAProxy counts exactly `count` services up; false at the timeout.
    bool waitForServicesUp(int count, int timeoutMs = 20000) const;

    // What a program reaching the catalogue through the balancer connects
    // with: no driver, no password, a key folder of the balancer's own.
    ConnectionSettings programSettings(const QString& machineId) const;
    QString keyFolder() const { return m_folder.filePath(QStringLiteral("keys")); }
    QString configFile() const { return m_folder.filePath(QStringLiteral("haproxy.cfg")); }
    // HAProxy's stats socket (a Unix socket; "show stat", "disable server ...").
    QString statsSocket() const { return m_folder.filePath(QStringLiteral("haproxy.sock")); }
    // HAProxy's output, then each service's.
    QString output();

private:
    void writeConfig() const;

    QTemporaryDir m_folder;
    int m_checkMs = 500;
    std::vector<std::unique_ptr<ServiceProcess>> m_services;
    quint16 m_port = 0;
    QProcess m_process;
    QString m_output;
};

// The haproxy binary of this machine (empty when it is not installed).
QString haproxyBinary();
