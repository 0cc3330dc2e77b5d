#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>

// A token bucket for each key (an installation, a client address): it holds
// at most `burst` tokens and refills at `perSecond`. Safe to use from every
// worker thread at once.
class RateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double perSecond, double burst);

    // Takes `count` tokens from the key's bucket. 0 when they were there;
    // else nothing is taken and the answer is the whole seconds to wait
    // until they will be (for Retry-After).
    int take(const QString& key, double count, Clock::time_point now = Clock::now());

private:
    struct Bucket
    {
        double tokens = 0;
        Clock::time_point updated;
    };

    void forgetFullBuckets(Clock::time_point now);

    const double m_perSecond;
    const double m_burst;
    QMutex m_mutex;
    QHash<QString, Bucket> m_buckets;
};
