#include "KnownKeys.h"

#include <QMutexLocker>

KnownKeys::KnownKeys(int seconds, int maxKeys) : m_lifetime(std::chrono::seconds(seconds)), m_maxKeys(maxKeys)
{
}

std::optional<QString> KnownKeys::machineOf(const QString& keyHash)
{
    if (!enabled())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    const auto it = m_known.constFind(keyHash);
    if (it == m_known.cend() || m_now() >= it->expires)
        return std::nullopt;
    return it->machine;
}

void KnownKeys::confirm(const QString& keyHash, const QString& machine)
{
    if (!enabled())
        return;
    QMutexLocker lock(&m_mutex);
    const Clock::time_point now = m_now();
    const Clock::time_point expires = now + m_lifetime;
    m_known.insert(keyHash, Known{machine, expires});
    m_order.emplace_back(expires, keyHash);
    // An entry of m_order stands for its key only while the key's expiry is
    // the one recorded there; a confirmed key has a later one further on.
    while (!m_order.empty() && (m_order.front().first <= now || int(m_known.size()) > m_maxKeys)) {
        const auto [when, key] = m_order.front();
        m_order.pop_front();
        const auto it = m_known.find(key);
        if (it != m_known.end() && it->expires == when)
            m_known.erase(it);
    }
}

int KnownKeys::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_known.size());
}
