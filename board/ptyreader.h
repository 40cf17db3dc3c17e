// SPDX-License-Identifier: MIT
#pragma once

#include "board/linesettings.h"
#include "serial/linepace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace board
{

// Hands on bytes from a pty master no faster than the line rate the sender
// set (10 bit times a byte: start, 8 data, stop), as the controller's UART
// would receive them. A pty itself has no line timing, and keeps what the
// sender flushed (tcflush): the reader takes bytes as they are written and
// learns of a flush in the master's packet mode, so that what was flushed
// before the line carried it never arrives, and what comes after does.
class PtyReader : public QObject
{
    Q_OBJECT
public:
    explicit PtyReader(int master, QObject *parent = nullptr);

    // Started with the reader; the times it tells are on it.
    const QElapsedTimer &clock() const { return m_clock; }

    // The settings on the line as last seen.
    const LineSettings &settings() const { return m_settings; }
    // Bytes taken from the sender wait for the line: the next batch follows
    // the last one back to back.
    bool holding() const { return !m_queue.isEmpty(); }

signals:
    // The sender changed the line's settings; told before the bytes sent
    // under them.
    void settingsChanged();
    // One batch: the settings in force, when its last byte arrived, and the
    // line time of one byte (both in the clock's nanoseconds).
    void received(const QByteArray &bytes, const board::LineSettings &settings, qint64 lastNs,
                  qint64 byteNs);
    // The sender discarded its output (tcflush) at this time: what it had
    // written and the line had not yet carried is gone, here too.
    void flushed(qint64 atNs);

private:
    void pump();
    // Takes what the sender wrote, and its flushes; false on a hang-up.
    bool fill(qint64 now);
    void discardKernelQueue();
    void lookAtSettings();

    int m_master;
    QElapsedTimer m_clock;
    QSocketNotifier *m_notifier;
    QTimer m_next;
    QTimer m_settingsPoll;
    LineSettings m_settings;
    LinePace m_pace;
    QByteArray m_queue; // taken from the kernel, not yet through the line
};

} // namespace board
