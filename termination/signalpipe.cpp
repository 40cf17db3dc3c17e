// SPDX-License-Identifier: MIT
#include "termination/signalpipe.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The handler only writes to [0] (write() is safe in a handler), the event
// loop reads [1].
int g_socket[2] = {-1, -1};
std::atomic<bool> g_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int signo)
{
    const int savedErrno = errno;
    if (!g_pending.exchange(true)) {
        const char byte = static_cast<char>(signo);
        [[maybe_unused]] const ssize_t n = ::write(g_socket[0], &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signos, QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_socket) != 0)
        return;
    m_notifier = new QSocketNotifier(g_socket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Cleared before draining: a signal that comes after the drain writes again.
        g_pending = false;
        char bytes[16];
        while (::read(g_socket[1], bytes, sizeof bytes) > 0) {
        }
        emit signalled();
    });
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signo : signos)
        sigaddset(&action.sa_mask, signo);
    action.sa_flags = SA_RESTART;
    for (const int signo : signos)
        ::sigaction(signo, &action, nullptr);
}

SignalPipe::~SignalPipe()
{
    // The handlers stay: they write into a closed socket, which fails harmlessly.
    if (!m_notifier)
        return;
    delete m_notifier;
    const int ends[2] = {g_socket[0], g_socket[1]};
    g_socket[0] = g_socket[1] = -1;
    ::close(ends[0]);
    ::close(ends[1]);
}

#else

SignalPipe::SignalPipe(std::initializer_list<int>, QObject *parent) : QObject(parent) {}
SignalPipe::~SignalPipe() = default;

#endif
