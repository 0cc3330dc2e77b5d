#pragma once

#include "SharedResults.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>

#include <array>

// The service's figures for /metrics, in the Prometheus text format:
//   velmora_service_requests_total{status="200"}          answers by status
//   velmora_service_request_seconds_bucket{le="0.005"}…   latency histogram
//   velmora_service_refusals_total{reason="no_key"}       refusals by reason
//   velmora_service_statements_total                      statements requested
//   velmora_service_database_statements_total{kind="program"}  statements sent to the
//                                                         catalogue: the program's, and
//                                                         {kind="key"} the keys' lookups,
//                                                         {kind="refresh"} shared rows read
//                                                         again in the background
//   velmora_service_shared_results_total{answer="memory"}  shared reads answered from
//                                                         memory, {answer="catalogue"} read
//   velmora_service_shared_results_bytes, _entries        what memory holds now
//   process_cpu_seconds_total                             the service's processor time
//   velmora_service_pool_in_use, velmora_service_pool_size
class ServiceMetrics
{
public:
    void recordAnswer(int status, double seconds);
    void recordRefusal(const QString& reason);
    void recordStatements(int count);
    void recordDatabaseStatements(int program, int keyLookups);

    QByteArray text(int poolInUse, int poolSize, const SharedResults::Figures& shared) const;

private:
    static constexpr std::array<double, 11> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    mutable QMutex m_mutex;
    QMap<int, quint64> m_byStatus;
    QMap<QString, quint64> m_refusals;
    std::array<quint64, kBuckets.size()> m_bucketCounts{};
    quint64 m_count = 0;
    double m_sum = 0;
    quint64 m_statements = 0;
    quint64 m_programOnDatabase = 0;
    quint64 m_keyLookups = 0;
};
