/*
 * Counts answers, refusals and statements as requests finish, and writes them on demand in the
 * Prometheus text format. Every record method and text() take the same mutex, so workers may
 * record from any thread and one scrape sees counters that agree with each other. The pool and
 * shared-results figures are not kept here: the caller passes them to text() on each scrape. The
 * processor time is read from the system at that moment.
 */
#include "ServiceMetrics.h"

#include <QMutexLocker>

#include <sys/resource.h>

void ServiceMetrics::recordAnswer(int status, double seconds)
{
    QMutexLocker lock(&m_mutex);
    ++m_byStatus[status];
    ++m_count;
    m_sum += seconds;
    // The buckets are cumulative: a sample adds to every bucket whose bound it does not exceed.
    // For example, 0.03 s adds to the buckets from 0.05 up to 10 but not to 0.005, 0.01 or 0.025.
    // A sample over 10 s adds to no bucket, only to m_count, which the +Inf bucket reports.
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i])
            ++m_bucketCounts[i];
    }
}

void ServiceMetrics::recordRefusal(const QString& reason)
{
    QMutexLocker lock(&m_mutex);
    ++m_refusals[reason];
}

void ServiceMetrics::recordStatements(int count)
{
    QMutexLocker lock(&m_mutex);
    m_statements += quint64(count);
}

void ServiceMetrics::recordDatabaseStatements(int program, int keyLookups)
{
    QMutexLocker lock(&m_mutex);
    m_programOnDatabase += quint64(program);
    m_keyLookups += quint64(keyLookups);
}

QByteArray ServiceMetrics::text(int poolInUse, int poolSize, const SharedResults::Figures& shared) const
{
    // The lock is held for the whole text, so the histogram's buckets, sum and count all come from
    // the same moment.
    QMutexLocker lock(&m_mutex);
    QByteArray out;
    out += "# HELP velmora_service_requests_total Requests answered, by HTTP status.\n"
           "# TYPE velmora_service_requests_total counter\n";
    // QMap iterates in key order, so statuses come out sorted, and a status appears only after it
    // was answered at least once.
    for (auto it = m_byStatus.cbegin(); it != m_byStatus.cend(); ++it)
        out += "velmora_service_requests_total{status=\"" + QByteArray::number(it.key()) + "\"} " +
               QByteArray::number(it.value()) + '\n';
    out += "# HELP velmora_service_request_seconds Time from a request's arrival to its answer.\n"
           "# TYPE velmora_service_request_seconds histogram\n";
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        out += "velmora_service_request_seconds_bucket{le=\"" + QByteArray::number(kBuckets[i], 'g', 6) + "\"} " +
               QByteArray::number(m_bucketCounts[i]) + '\n';
    // The +Inf bucket must hold every sample, which is the same number as the count.
    out += "velmora_service_request_seconds_bucket{le=\"+Inf\"} " + QByteArray::number(m_count) + '\n';
    out += "velmora_service_request_seconds_sum " + QByteArray::number(m_sum, 'g', 12) + '\n';
    out += "velmora_service_request_seconds_count " + QByteArray::number(m_count) + '\n';
    out += "# HELP velmora_service_refusals_total Requests refused, by reason.\n"
           "# TYPE velmora_service_refusals_total counter\n";
    // Refusal reasons come out in sorted order, each written as its Latin-1 bytes.
    for (auto it = m_refusals.cbegin(); it != m_refusals.cend(); ++it)
        out += "velmora_service_refusals_total{reason=\"" + it.key().toLatin1() + "\"} " +
               QByteArray::number(it.value()) + '\n';
    out += "# HELP velmora_service_statements_total Statements the installations asked for.\n"
           "# TYPE velmora_service_statements_total counter\n"
           "velmora_service_statements_total " + QByteArray::number(m_statements) + '\n';
    out += "# HELP velmora_service_database_statements_total Statements sent to the catalogue for requests.\n"
           "# TYPE velmora_service_database_statements_total counter\n"
           "velmora_service_database_statements_total{kind=\"program\"} " + QByteArray::number(m_programOnDatabase) + '\n' +
           "velmora_service_database_statements_total{kind=\"key\"} " + QByteArray::number(m_keyLookups) + '\n' +
           "velmora_service_database_statements_total{kind=\"refresh\"} " + QByteArray::number(shared.refreshes) + '\n';
    out += "# HELP velmora_service_shared_results_total Reads every installation shares, by where the answer came from.\n"
           "# TYPE velmora_service_shared_results_total counter\n"
           "velmora_service_shared_results_total{answer=\"memory\"} " + QByteArray::number(shared.hits) + '\n' +
           "velmora_service_shared_results_total{answer=\"catalogue\"} " + QByteArray::number(shared.misses) + '\n';
    out += "# HELP velmora_service_shared_results_bytes Memory held by the shared rows kept.\n"
           "# TYPE velmora_service_shared_results_bytes gauge\n"
           "velmora_service_shared_results_bytes " + QByteArray::number(shared.bytes) + '\n';
    out += "# HELP velmora_service_shared_results_entries Shared results kept.\n"
           "# TYPE velmora_service_shared_results_entries gauge\n"
           "velmora_service_shared_results_entries " + QByteArray::number(shared.entries) + '\n';
    // Zero-initialised, so any field getrusage leaves untouched reads as 0.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are summed as whole seconds plus microseconds. For example, user 2 s
    // 600000 µs and system 0 s 500000 µs give 2 + 1.1 = 3.1, written as "3.100".
    const double cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    out += "# HELP process_cpu_seconds_total Processor time the service has used, user and system.\n"
           "# TYPE process_cpu_seconds_total counter\n"
           "process_cpu_seconds_total " + QByteArray::number(cpuSeconds, 'f', 3) + '\n';
    out += "# HELP velmora_service_pool_in_use Database connections serving a request now.\n"
           "# TYPE velmora_service_pool_in_use gauge\n"
           "velmora_service_pool_in_use " + QByteArray::number(poolInUse) + '\n';
    out += "# HELP velmora_service_pool_size Worker threads, each with its own database connection.\n"
           "# TYPE velmora_service_pool_size gauge\n"
           "velmora_service_pool_size " + QByteArray::number(poolSize) + '\n';
    return out;
}
