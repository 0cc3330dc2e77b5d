#pragma once

#include "Snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class TADOConnection;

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
// Once rows are past half their time, they are read again while every
// worker is still answered with the rows kept: on a thread of this object's
// own when refreshInBackground() was called and the caller says how to read
// them there, else by the first worker that wants them. A slow statement
// (the user count) then holds up no request once its rows are kept. Rows are
// never answered past their time. Failures are never kept. Thread-safe.
class SharedResults
{
public:
    using Clock = std::chrono::steady_clock;
    using Rows = std::shared_ptr<const Snapshot>;

    using ReadOn = std::function<Rows(TADOConnection&)>;

    // seconds 0: nothing is kept, every read goes to the catalogue.
    SharedResults(int seconds, qint64 maxBytes);
    ~SharedResults();
    SharedResults(const SharedResults&) = delete;
    SharedResults& operator=(const SharedResults&) = delete;

    // Rows past half their time are read again on a thread of this object's
    // own, on the connection this gives on that thread.
    void refreshInBackground(std::function<TADOConnection&()> connection);

    bool enabled() const { return m_lifetime.count() > 0; }

    // The rows kept under the key, or those read() answers (kept for the
    // next ones). read() runs on the caller's thread; what it throws goes to
    // the caller and nothing is kept. fromMemory tells which it was.
    // readOn, when given, reads the same rows on any connection of any
    // thread: the background refresh uses it.
    Rows fetch(const QByteArray& key, const std::function<Rows()>& read, bool* fromMemory = nullptr,
               const ReadOn& readOn = {});

    struct Figures
    {
        quint64 hits = 0;   // answered from memory
        quint64 misses = 0; // read from the catalogue for a request
        quint64 refreshes = 0; // read from the catalogue in the background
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

    struct Refresh
    {
        QByteArray key;
        ReadOn readOn;
    };

    void refreshLoop();
    void keepLocked(const QByteArray& key, const Rows& rows, Clock::time_point began);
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
    quint64 m_refreshes = 0;

    // The background refresh: its jobs, under m_mutex; woken by m_work.
    std::function<TADOConnection&()> m_refreshConnection;
    std::deque<Refresh> m_refreshQueue;
    QWaitCondition m_work;
    bool m_stopping = false;
    std::thread m_refresher;
};
