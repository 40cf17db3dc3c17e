// SPDX-License-Identifier: MIT
#pragma once

#include "serial/closedrain.h"
#include "serial/commcontrol.h"
#include "serial/devicelookup.h"
#include "serial/outputpacer.h"
#include "serial/portmap.h"
#include "serial/unplugwatch.h"

#include <QSerialPort>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// The real port, on QSerialPort, opened write-only: the glue between
// QSerialPort and the pieces that find the device (DeviceLookup), open it
// (openDevice), pace output to the line (OutputPacer), hand it over at close
// (CloseDrain) and watch for an adapter pulled out (UnplugWatch).
//
// Output never waits for the line, and closing the port never blocks for long.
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
    QString whyNotAPort(int16_t n) const override;
    DeniedDevice lastDenied() const override { return m_denied; }

    COMMTIMEOUTS timeouts() const { return m_pacer.timeouts(); }
    // What the port still holds, its own queue and QSerialPort's together.
    qint64 queuedBytes() const;

private:
    void open();
    void close();
    void onError(QSerialPort::SerialPortError error);
    void onLineActivity();
    void letGoOfLostDevice();
    void release();
    void lookForLostDevice();

    QSerialPort m_port;
    DeviceLookup m_lookup;
    OutputPacer m_pacer;
    CloseDrain m_drain;
    UnplugWatch m_unplug;
    DeniedDevice m_denied;
    QTimer m_watch; // while the device is lost: is it back?
    // While open: the descriptor's hang-up, so that an adapter pulled out is
    // noticed when it goes, not at the next write.
    std::unique_ptr<QSocketNotifier> m_hangUp;
};
