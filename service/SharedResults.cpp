#include "SharedResults.h"

#include <QMutexLocker>

SharedResults::SharedResults(int seconds, qint64 maxBytes)
    : m_lifetime(std::chrono::seconds(seconds)), m_maxBytes(maxBytes)
{
}

SharedResults::~SharedResults()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_work.wakeAll();
    }
    if (m_refresher.joinable())
        m_refresher.join();
}

void SharedResults::refreshInBackground(std::function<TADOConnection&()> connection)
{
    if (!enabled() || m_refresher.joinable())
        return;
    m_refreshConnection = std::move(connection);
    m_refresher = std::thread([this] { refreshLoop(); });
}

void SharedResults::refreshLoop()
{
    QMutexLocker lock(&m_mutex);
    while (!m_stopping) {
        if (m_refreshQueue.empty()) {
            m_work.wait(&m_mutex);
            continue;
        }
        const Refresh job = m_refreshQueue.front();
        m_refreshQueue.pop_front();
        const Clock::time_point began = m_now();
        lock.unlock();
        Rows rows;
        try {
            rows = job.readOn(m_refreshConnection());
        } catch (...) {
            // The rows kept stay until their time; a worker reads them then.
        }
        lock.relock();
        const auto it = m_entries.find(job.key);
        if (it != m_entries.end() && it->rows) {
            it->refreshing = false;
            if (rows)
                keepLocked(job.key, rows, began);
        }
        m_filled.wakeAll();
    }
}

SharedResults::Rows SharedResults::fetch(const QByteArray& key, const std::function<Rows()>& read, bool* fromMemory,
                                         const ReadOn& readOn)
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
    bool refresh = false; // rows still kept are read again ahead of their time
    for (;;) {
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            break;
        if (!it->rows) {
            // Another worker reads these rows now: its answer serves this one too.
            m_filled.wait(&m_mutex);
            continue;
        }
        const Clock::time_point now = m_now();
        if (now < it->expires) {
            if (!it->refreshing && now >= it->expires - m_lifetime / 2) {
                it->refreshing = true;
                if (!m_refresher.joinable() || !readOn) {
                    refresh = true;
                    break;
                }
                m_refreshQueue.push_back(Refresh{key, readOn});
                ++m_refreshes;
                m_work.wakeOne();
            }
            ++m_hits;
            if (fromMemory)
                *fromMemory = true;
            return it->rows;
        }
        if (it->refreshing) {
            // Past their time while another worker reads them again: wait for it.
            m_filled.wait(&m_mutex);
            continue;
        }
        dropLocked(it);
        break;
    }
    // This worker reads them; a mark tells the others to wait for it.
    if (!refresh)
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
        const auto it = m_entries.find(key);
        if (refresh && it != m_entries.end() && it->rows)
            it->refreshing = false; // the rows kept stay until their time
        else
            removeLocked(key);
        m_filled.wakeAll();
        throw;
    }

    lock.relock();
    keepLocked(key, rows, began);
    m_filled.wakeAll();
    return rows;
}

// Puts rows read from `began` on in place of what the key held.
void SharedResults::keepLocked(const QByteArray& key, const Rows& rows, Clock::time_point began)
{
    removeLocked(key);
    const qint64 bytes = rows ? qint64(rows->memoryBytes()) + key.size() : 0;
    if (rows && bytes <= m_maxBytes) {
        makeRoomLocked(bytes, m_now());
        m_ages.push_back(key);
        m_entries.insert(key, Entry{rows, began + m_lifetime, bytes, std::prev(m_ages.end())});
        m_bytes += bytes;
    }
}

void SharedResults::removeLocked(const QByteArray& key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->rows)
        dropLocked(it);
    else
        m_entries.erase(it);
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
    return Figures{m_hits, m_misses, m_refreshes, m_bytes, int(m_ages.size())};
}
