// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "serial/portmap.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <deque>

// The real port, on QSerialPort, opened write-only.
//
// Output never waits for the line: bytes go into a queue of OutBufferSize bytes
// that a timer hands to the device at about the line rate, so the kernel's own
// queue stays short and closing the port never blocks for long. The queue deals
// in whole frames (one servo command): a full queue drops its oldest frames, a
// write time-out gives up all but the newest, and a frame is never split.
class SerialCommPort : public CommControl
{
    Q_OBJECT
public:
    // The map resolves "COM" n to a device; null where n is the native name.
    explicit SerialCommPort(PortMap *map, QObject *parent = nullptr);
    ~SerialCommPort() override;

    bool PortOpen() const override;
    void setPortOpen(bool open) override;
    void setOutput(const QByteArray &bytes) override;
    intptr_t hCommPort() const override;
    bool SetCommTimeouts(intptr_t handle, const COMMTIMEOUTS &timeouts) override;
    void refreshPortNames() override;
    QStringList describePort(int16_t n) const override;
    DeniedDevice lastDenied() const override { return m_denied; }

    // Bytes that make one unit on the wire; the queue never splits one.
    void setFrameSize(int bytes);
    // Hands what is still queued to the device, waiting at most the write
    // time-out, without closing the port: for the end of the program.
    void flushForExit();

    COMMTIMEOUTS timeouts() const { return m_timeouts; }
    // What the port still holds, its own queue and QSerialPort's together.
    qint64 queuedBytes() const;

private:
    void open();
    void close();
    bool precheckDevice(const QString &path);
    void feed();
    void expireStale(qint64 now);
    void removeFrontFrames(qsizetype frames);
    qsizetype completeFrames() const { return m_queue.size() / m_frameSize; }
    void drain(qint64 deadline);
    qint64 handOverDeadline() const;
    void onError(QSerialPort::SerialPortError error);
    void applyReadTimeouts();
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

    PortMap *m_map;
    bool m_mapRefreshed = false;
    QSerialPort m_port;
    bool m_lost = false;
    DeniedDevice m_denied;
    COMMTIMEOUTS m_timeouts;
    int m_frameSize = 1;
    qsizetype m_capacity = 1024;
    qint32 m_bitRate = 0;

    QByteArray m_queue;
    std::deque<qint64> m_queuedAt; // arrival time of each byte in m_queue, ns
    bool m_overflowReported = false;

    QElapsedTimer m_clock;
    QTimer m_feedTimer;
    double m_credit = 0; // bytes the line could have taken since the last feed
    qint64 m_lastFeed = 0;
};
