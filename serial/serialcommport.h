// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "serial/framequeue.h"
#include "serial/portmap.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

// The real port, on QSerialPort, opened write-only.
//
// Output never waits for the line: it goes into a FrameQueue of OutBufferSize
// bytes that a timer hands to the device at about the line rate, so the
// kernel's own queue stays short and closing the port never blocks for long.
class SerialCommPort : public CommControl
{
    Q_OBJECT
public:
    // The map resolves "COM" n to a device; null where n is the native name.
    // frameSize: bytes that make one unit on the wire; the queue never splits one.
    SerialCommPort(PortMap *map, int frameSize, QObject *parent = nullptr);
    ~SerialCommPort() override;

    bool PortOpen() const override;
    void setPortOpen(bool open) override;
    void setOutput(const QByteArray &bytes) override;
    intptr_t hCommPort() const override;
    bool setTimeouts(const COMMTIMEOUTS &timeouts) override;
    void flushForExit() override;
    void refreshPortNames() override;
    QStringList describePort(int16_t n) const override;
    DeniedDevice lastDenied() const override { return m_denied; }

    COMMTIMEOUTS timeouts() const { return m_timeouts; }
    // What the port still holds, its own queue and QSerialPort's together.
    qint64 queuedBytes() const;

private:
    void open();
    QString devicePath();
    void close();
    void feed();
    void drain(qint64 deadline);
    qint64 writeTimeoutNs() const;
    // Trims the queue to what one write time-out can carry; returns its deadline.
    qint64 handOver();
    void onError(QSerialPort::SerialPortError error);
    void lookForLostDevice();
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

    PortMap *m_map;
    const int m_frameSize;
    bool m_mapRefreshed = false;
    bool m_scanJustMade = false; // by a first run's lookup, in this pass of the event loop
    QSerialPort m_port;
    bool m_lost = false;
    DeniedDevice m_denied;
    COMMTIMEOUTS m_timeouts;
    qint32 m_bitRate = 0;
    FrameQueue m_queue;
    QElapsedTimer m_clock;
    QTimer m_feedTimer;
    QTimer m_watch; // while the device is lost: is it back?
};
