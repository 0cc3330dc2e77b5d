#pragma once

#include "ServiceConfig.h"
#include "TADOConnection.h"

#include <QAtomicInt>

// The service's connections to the catalogue: one for each worker thread of
// the HTTP server, made the first time that thread needs one, since a Qt
// database connection belongs to the thread that made it. Each is the
// program's own TADOConnection, which opens again on the next statement after
// the server went away.
class WorkerConnections
{
public:
    explicit WorkerConnections(const ConnectionSettings& settings);

    // This thread's connection.
    TADOConnection& current();
    ServerKind server() const { return m_settings.server; }

    // Connections in use by a request now, for /metrics.
    int inUse() const { return m_inUse.loadRelaxed(); }

    // Held while a request uses its thread's connection.
    class Use
    {
    public:
        explicit Use(WorkerConnections& pool) : m_pool(pool) { m_pool.m_inUse.ref(); }
        ~Use() { m_pool.m_inUse.deref(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        TADOConnection& connection() { return m_pool.current(); }

    private:
        WorkerConnections& m_pool;
    };

private:
    ConnectionSettings m_settings;
    quint64 m_generation;
    QAtomicInt m_inUse;
};

// The connection settings of the service's catalogue: the address in the
// program's forms, with the password of the configuration in place of the
// one built into the program. Throws Failure on an address of no known form.
ConnectionSettings serviceConnectionSettings(const ServiceConfig& config);
