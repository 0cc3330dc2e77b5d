#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

// The machines of keys the catalogue confirmed a moment ago, so that every
// request of a start does not cost the catalogue a key lookup of its own.
// A key is remembered for a few seconds after the catalogue last confirmed
// it; a key the catalogue does not know is never remembered, so a new
// enrolment works at once. The price: a machine a maintainer releases keeps
// its old key on a service for up to that many seconds. At most maxKeys are
// kept (the oldest go first). Thread-safe.
class KnownKeys
{
public:
    using Clock = std::chrono::steady_clock;

    // seconds 0: nothing is remembered.
    KnownKeys(int seconds, int maxKeys);

    bool enabled() const { return m_lifetime.count() > 0; }

    // The machine of a key (its hash) confirmed less than the lifetime ago.
    std::optional<QString> machineOf(const QString& keyHash);
    // The catalogue confirmed the key's machine just now.
    void confirm(const QString& keyHash, const QString& machine);

    int size() const;

    void setClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    struct Known
    {
        QString machine;
        Clock::time_point expires;
    };

    const Clock::duration m_lifetime;
    const int m_maxKeys;
    std::function<Clock::time_point()> m_now = [] { return Clock::now(); };

    mutable QMutex m_mutex;
    QHash<QString, Known> m_known;
    std::deque<std::pair<Clock::time_point, QString>> m_order; // (expires, key hash), oldest first
};
