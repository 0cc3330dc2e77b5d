#pragma once

#include "Snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

// The rows of the statements every installation shares (ProgramStatements'
// sharedResult: the start page's panels, the user count, the library, the
// version record), kept in memory for a few seconds per statement text and
// values, so that a thousand starts a second cost the catalogue a few
// statements a second instead of thousands. A write is never held back: it
// lands in the catalogue at once, and what is kept here follows it once its
// time is up.
//
// Bounded: the rows kept take at most maxBytes (the oldest go first; rows
// larger than that are answered and not kept). When several workers want the
// same rows while none are kept, one reads them and the others wait for its
// answer, so an expiry costs the catalogue one statement, not one per worker.
// Once rows are past half their time, the first worker to want them reads
// them again while the others are still answered with the rows kept: a slow
// statement (the user count) holds up one worker, not every worker that
// wants it. Rows are never answered past their time. Failures are never
// kept. Thread-safe.
class SharedResults
{
public:
    using Clock = std::chrono::steady_clock;
    using Rows = std::shared_ptr<const Snapshot>;

    // seconds 0: nothing is kept, every read goes to the catalogue.
    SharedResults(int seconds, qint64 maxBytes);

    bool enabled() const { return m_lifetime.count() > 0; }

    // The rows kept under the key, or those read() answers (kept for the
    // next ones). read() runs on the caller's thread; what it throws goes to
    // the caller and nothing is kept. fromMemory tells which it was.
    Rows fetch(const QByteArray& key, const std::function<Rows()>& read, bool* fromMemory = nullptr);

    struct Figures
    {
        quint64 hits = 0;   // answered from memory
        quint64 misses = 0; // read from the catalogue
        qint64 bytes = 0;   // held now
        int entries = 0;
    };
    Figures figures() const;

    // For the tests: a clock of their own.
    void setClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    struct Entry
    {
        Rows rows;               // null while the first reader reads them
        Clock::time_point expires;
        qint64 bytes = 0;
        std::list<QByteArray>::iterator age; // its place in m_ages
        bool refreshing = false; // a worker reads them again
    };

    void dropLocked(QHash<QByteArray, Entry>::iterator it);
    // Removes the rows kept under the key, or the mark of their first reader.
    void removeLocked(const QByteArray& key);
    void makeRoomLocked(qint64 bytes, Clock::time_point now);

    const Clock::duration m_lifetime;
    const qint64 m_maxBytes;
    std::function<Clock::time_point()> m_now = [] { return Clock::now(); };

    mutable QMutex m_mutex;
    QWaitCondition m_filled;
    QHash<QByteArray, Entry> m_entries;
    std::list<QByteArray> m_ages; // keys of kept rows, oldest first
    qint64 m_bytes = 0;
    quint64 m_hits = 0;
    quint64 m_misses = 0;
};
