// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "serial/framequeue.h"
#include "serial/timeouts.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <functional>

// Output at the line's pace: a FrameQueue of OutBufferSize bytes that a timer
// hands to the device at about the line rate, so the kernel's own queue stays
// short. Output that waited longer than the write time-out is given up.
class OutputPacer : public QObject
{
    Q_OBJECT
public:
    // frameSize: bytes that make one unit on the wire; the queue never splits one.
    // live: whether the port may be written now.
    OutputPacer(QSerialPort &port, int frameSize, std::function<bool()> live,
                QObject *parent = nullptr);

    // A newly opened port, at this rate: queued output lasts as long as
    // SetPortTimeouts would let it.
    void start(qint32 bitRate, int bufferBytes);
    // Queues bytes and feeds the device when a frame is complete. An overflow
    // drops the oldest frames and raises TxFull.
    void push(const QByteArray &bytes);
    // Hands the device what the line has room for, and comes back for more.
    void feed();
    void stop() { m_feedTimer.stop(); }
    void clear() { m_queue.clear(); }

    const COMMTIMEOUTS &timeouts() const { return m_timeouts; }
    void setTimeouts(const COMMTIMEOUTS &timeouts) { m_timeouts = timeouts; }
    // How long one frame's write may take: the write pair of the time-outs.
    qint64 writeTimeoutNs() const;
    qint32 bitRate() const { return m_bitRate; }
    int frameSize() const { return m_frameSize; }
    FrameQueue &queue() { return m_queue; }
    const FrameQueue &queue() const { return m_queue; }
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

signals:
    void commEvent(CommEventCode code);

private:
    QSerialPort &m_port;
    const int m_frameSize;
    std::function<bool()> m_live;
    COMMTIMEOUTS m_timeouts;
    qint32 m_bitRate = 0;
    FrameQueue m_queue;
    QElapsedTimer m_clock;
    QTimer m_feedTimer;
};
