#include "RateLimiter.h"

#include <QMutexLocker>

#include <cmath>

namespace {
// Buckets kept before the full ones are dropped (a full bucket is the same as none).
constexpr qsizetype kPruneAbove = 100000;
}

RateLimiter::RateLimiter(double perSecond, double burst) : m_perSecond(perSecond), m_burst(burst) {}

int RateLimiter::take(const QString& key, double count, Clock::time_point now)
{
    QMutexLocker lock(&m_mutex);
    if (m_buckets.size() > kPruneAbove)
        forgetFullBuckets(now);
    auto it = m_buckets.find(key);
    if (it == m_buckets.end())
        it = m_buckets.insert(key, Bucket{m_burst, now});
    Bucket& bucket = *it;
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    bucket.tokens = std::min(m_burst, bucket.tokens + std::max(0.0, elapsed) * m_perSecond);
    bucket.updated = now;
    if (bucket.tokens >= count) {
        bucket.tokens -= count;
        return 0;
    }
    const double missing = std::min(count, m_burst) - bucket.tokens;
    // Whole seconds, not rounded up by the last bit of a division.
    return std::max(1, int(std::ceil(missing / m_perSecond - 1e-6)));
}

void RateLimiter::forgetFullBuckets(Clock::time_point now)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        const double elapsed = std::chrono::duration<double>(now - it->updated).count();
        if (it->tokens + elapsed * m_perSecond >= m_burst)
            it = m_buckets.erase(it);
        else
            ++it;
    }
}
