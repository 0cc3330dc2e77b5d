#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <memory>

class QTcpServer;

// A loopback HTTP relay in front of a service that loses what a test tells
// it to, as a balancer does when the service behind it goes away: for the
// next requests of statements (/v1/statements) in turn, the request is
// passed on, passed on with its answer replaced by 502 (the service ran it),
// or not passed on at all and answered 502 (the service never saw it).
// Every other request is passed on. It runs on a thread of its own, so that
// a caller blocked on its own request does not stop it.
class AnswerLosingRelay
{
public:
    enum class Fate { Pass, LoseAnswer, LoseRequest };

    explicit AnswerLosingRelay(quint16 servicePort);
    ~AnswerLosingRelay();

    QUrl url() const;
    // The fates of the next requests of statements; after them, Pass.
    void plan(const QList<Fate>& fates);
    // The paths of the requests seen so far, in order.
    QList<QByteArray> paths() const;

private:
    friend class RelayWorker;
    Fate nextFate(const QByteArray& path);

    quint16 m_servicePort;
    quint16 m_port = 0;
    QThread m_thread;
    QObject* m_worker = nullptr;
    mutable QMutex m_mutex;
    QList<Fate> m_fates;
    QList<QByteArray> m_paths;
};
