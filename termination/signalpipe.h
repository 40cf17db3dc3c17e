// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Hands signals to the event loop: the handler writes a byte to a socket, the
// event loop reads it and raises signalled(). Both ends are non-blocking and
// the handler keeps errno, so it never stops or disturbs the thread a signal
// interrupted; a burst of signals before the event loop looks writes one byte,
// so it cannot fill the socket. One at a time in a process; does nothing
// where there are no such signals.
class SignalPipe : public QObject
{
    Q_OBJECT
public:
    SignalPipe(std::initializer_list<int> signos, QObject *parent = nullptr);
    ~SignalPipe() override;

signals:
    void signalled();

private:
    QSocketNotifier *m_notifier = nullptr;
};
