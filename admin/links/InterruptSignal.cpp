/*
 * Uses a self-pipe to turn SIGINT and SIGTERM into the Qt signal interrupted. The handler writes
 * one byte into a socket pair, and a QSocketNotifier on the other end wakes the event loop, drains
 * the byte and emits the signal. The destructor restores the default handlers and closes both
 * ends.
 */
#include "InterruptSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Global because a signal handler cannot reach the object; this shared state is why only one
// instance may exist at a time.
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    // write is async-signal-safe, and its result is ignored.
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
}

} // namespace

InterruptSignal::InterruptSignal(QObject* parent) : QObject(parent)
{
    // When the socket pair cannot be made, no notifier or handlers are installed, so interrupted
    // is never emitted.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        (void)!::read(g_pipe[0], &byte, 1);
        emit interrupted();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The default handlers come back before the descriptors are closed, so a later signal ends the
// process instead of writing to a closed end.
InterruptSignal::~InterruptSignal()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}
