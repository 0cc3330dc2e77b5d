#include "SharedResults.h"

#include <QMutexLocker>

SharedResults::SharedResults(int seconds, qint64 maxBytes)
    : m_lifetime(std::chrono::seconds(seconds)), m_maxBytes(maxBytes)
{
}

SharedResults::Rows SharedResults::fetch(const QByteArray& key, const std::function<Rows()>& read, bool* fromMemory)
{
    if (fromMemory)
        *fromMemory = false;
    if (!enabled()) {
        {
            QMutexLocker lock(&m_mutex);
            ++m_misses;
        }
        return read();
    }

    QMutexLocker lock(&m_mutex);
    for (;;) {
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            break;
        if (!it->rows) {
            // Another worker reads these rows now: its answer serves this one too.
            m_filled.wait(&m_mutex);
            continue;
        }
        if (m_now() < it->expires) {
            ++m_hits;
            if (fromMemory)
                *fromMemory = true;
            return it->rows;
        }
        dropLocked(it);
        break;
    }
    // This worker reads them; a mark tells the others to wait for it.
    m_entries.insert(key, Entry{});
    ++m_misses;
    // Rows read from now on show every write committed before now: they may
    // be kept until now + the lifetime, and no longer.
    const Clock::time_point began = m_now();
    lock.unlock();

    Rows rows;
    try {
        rows = read();
    } catch (...) {
        lock.relock();
        m_entries.remove(key);
        m_filled.wakeAll();
        throw;
    }

    lock.relock();
    m_entries.remove(key);
    const qint64 bytes = rows ? qint64(rows->memoryBytes()) + key.size() : 0;
    if (rows && bytes <= m_maxBytes) {
        makeRoomLocked(bytes, m_now());
        m_ages.push_back(key);
        m_entries.insert(key, Entry{rows, began + m_lifetime, bytes, std::prev(m_ages.end())});
        m_bytes += bytes;
    }
    m_filled.wakeAll();
    return rows;
}

void SharedResults::dropLocked(QHash<QByteArray, Entry>::iterator it)
{
    m_bytes -= it->bytes;
    m_ages.erase(it->age);
    m_entries.erase(it);
}

void SharedResults::makeRoomLocked(qint64 bytes, Clock::time_point now)
{
    // Every entry lives as long as the others: the oldest is the first to expire.
    while (!m_ages.empty()) {
        const auto oldest = m_entries.find(m_ages.front());
        if (m_bytes + bytes <= m_maxBytes && now < oldest->expires)
            break;
        dropLocked(oldest);
    }
}

SharedResults::Figures SharedResults::figures() const
{
    QMutexLocker lock(&m_mutex);
    return Figures{m_hits, m_misses, m_bytes, int(m_ages.size())};
}
