// SPDX-License-Identifier: MIT
#pragma once

#include "serial/timeouts.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

// Error numbers of a refused port operation. Callers only tell PortAlreadyOpen
// apart; the others say why in a test or a tooltip.
enum class CommError : int {
    None = 0,
    NumberWhileOpen = 8000, // CommPort written while the port is open
    InvalidPort = 8002,     // no such port, or not a terminal device
    PortAlreadyOpen = 8005, // the port exists but another program holds it
    NoPermission = 8010,    // the device exists but this user may not write it
    PortNotOpen = 8012,     // Output on a closed port
    BadSettings = 8015,     // the device is there, but refused the line settings (bit rate)
};

struct DeniedDevice {
    QString path;
    QString group;
};

// Codes of the OnComm notification.
enum class CommEventCode : int16_t {
    None = 0,
    TxFull = 1010,       // the output buffer overflowed; the oldest commands were dropped
    WriteTimeout = 1011, // queued output waited longer than the write time-out and was given up
    DeviceLost = 1100,   // the device went away (an adapter pulled out); the port is now closed
};

// The serial communications control: one port whose number, line settings and
// buffer sizes are kept across closing and opening. The layers above talk to it
// only through this class, so a fake can stand in for the real port in their tests.
class CommControl : public QObject
{
    Q_OBJECT
public:
    explicit CommControl(QObject *parent = nullptr) : QObject(parent) {}

    virtual bool PortOpen() const = 0;
    // Opens the port with the current number and settings, or closes it.
    // A refused open leaves the port closed; lastError() says why.
    virtual void setPortOpen(bool open) = 0;
    // Queues bytes for sending and returns at once.
    virtual void setOutput(const QByteArray &bytes) = 0;
    // The operating system's handle of the open port, -1 while closed.
    virtual intptr_t hCommPort() const = 0;
    // Sets the open port's time-outs; false on a closed port.
    virtual bool setTimeouts(const COMMTIMEOUTS &timeouts) = 0;
    // Hands what is still queued to the device, waiting at most the write
    // time-out, without closing the port: for the end of the program.
    virtual void flushForExit() {}
    // Makes sure newly attached devices have a port number (no-op where the
    // platform numbers them itself).
    virtual void refreshPortNames() {}
    // What the user may want to know about port n (device, maker, serial number).
    virtual QStringList describePort(int16_t /*n*/) const { return {}; }
    // Why port n's device is no serial line at all ("/dev/console is the
    // system console, not a serial line"), for the user; empty otherwise.
    virtual QString whyNotAPort(int16_t /*n*/) const { return {}; }
    // After an open refused with NoPermission: the device and the group that may open it.
    virtual DeniedDevice lastDenied() const { return {}; }

    CommError lastError() const { return m_lastError; }

    int16_t CommPort() const { return m_commPort; }
    // Refused (error 8000) while the port is open: its number changes only when closed.
    bool setCommPort(int16_t n);
    QString Settings() const { return m_settings; }
    void setSettings(const QString &settings) { m_settings = settings; }
    // The bit rate of Settings, 0 when the text holds none.
    qint32 settingsBitRate() const;

    int16_t InputLen = 0;
    int16_t InBufferSize = 1024;
    int16_t RThreshold = 0;
    int32_t InputMode = 0;
    int16_t OutBufferSize = 512;
    int16_t SThreshold = 0;
    int32_t Handshaking = 0;

    int16_t CommEvent() const { return static_cast<int16_t>(m_commEvent); }

signals:
    void OnComm();
    // The device behind port n went away (an adapter pulled out), and is being
    // watched for; deviceReturned when it is open again with its settings.
    void deviceLost(int16_t n, const QString &device);
    void deviceReturned();

protected:
    void setLastError(CommError e) { m_lastError = e; }
    void raiseCommEvent(CommEventCode code);

private:
    int16_t m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    CommError m_lastError = CommError::None;
    CommEventCode m_commEvent = CommEventCode::None;
};
