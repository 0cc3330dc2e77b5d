#pragma once

#include <QThread>
#include <QString>

#include <atomic>

// A TCP proxy on loopback that holds every byte for a fixed time in each
// direction before passing it on: a network with that much latency between
// the program and a server on this machine. It runs on a thread of its own,
// so it goes on forwarding while the program waits for an answer.
class DelayingProxy
{
public:
    // Forwards 127.0.0.1:port() to 127.0.0.1:targetPort, each way after delayMs.
    DelayingProxy(quint16 targetPort, int delayMs);
    ~DelayingProxy();

    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    quint16 m_port = 0;
};
