// SPDX-License-Identifier: MIT
#pragma once

#include "board/line.h"
#include "serial/linepace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace board
{

// Takes bytes off a pty master no faster than the line rate the sender set
// (10 bit times a byte: start, 8 data, stop), as the controller's UART would
// receive them, so that a queue in the sender shows as it would on a real
// line. A pty itself has no line timing.
class LineReader : public QObject
{
    Q_OBJECT
public:
    LineReader(int master, const QElapsedTimer &clock, QObject *parent = nullptr);

    LineSettings settings() const { return readLineSettings(m_master); }

signals:
    // One batch: the settings in force, when its last byte arrived, and the
    // line time of one byte (both in the clock's nanoseconds).
    void received(const QByteArray &bytes, const board::LineSettings &settings, qint64 lastNs,
                  qint64 byteNs);

private:
    void pump();
    void waitForData();

    int m_master;
    const QElapsedTimer &m_clock;
    QSocketNotifier *m_notifier;
    QTimer m_next;
    LinePace m_pace;
};

} // namespace board
