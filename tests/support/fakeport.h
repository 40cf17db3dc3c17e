// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// A port for the logic above the port layer: which numbers exist, which are
// held, and a log of what was done to it.
class FakePort : public CommControl
{
public:
    QSet<int> present; // numbers that open
    QSet<int> held;    // numbers that another program holds (error 8005)
    QMap<int, DeniedDevice> denied;
    QMap<int, QString> notPorts; // numbers whose device is no serial line, and why
    QStringList log;             // "open 3 9600,N,8,1", "close 3", "timeouts 42", "out 028c"
    QByteArray sent;
    bool open = false;
    COMMTIMEOUTS timeouts;

    bool PortOpen() const override { return open; }
    void setPortOpen(bool o) override
    {
        if (!o) {
            if (open)
                log << QStringLiteral("close %1").arg(CommPort());
            open = false;
            return;
        }
        setLastError(CommError::None);
        log << QStringLiteral("open %1 %2").arg(CommPort()).arg(Settings());
        if (held.contains(CommPort()))
            setLastError(CommError::PortAlreadyOpen);
        else if (denied.contains(CommPort()))
            setLastError(CommError::NoPermission);
        else if (!present.contains(CommPort()))
            setLastError(CommError::InvalidPort);
        else if (settingsBitRate() <= 0)
            setLastError(CommError::BadSettings);
        else
            open = true;
    }
    void setOutput(const QByteArray &bytes) override
    {
        if (!open)
            return;
        sent += bytes;
        log << QStringLiteral("out ") + QString::fromLatin1(bytes.toHex());
    }
    intptr_t hCommPort() const override { return open ? 42 : -1; }
    bool setTimeouts(const COMMTIMEOUTS &t) override
    {
        log << QStringLiteral("timeouts %1").arg(hCommPort());
        timeouts = t;
        return open;
    }
    DeniedDevice lastDenied() const override { return denied.value(CommPort()); }
    QString whyNotAPort(int16_t n) const override { return notPorts.value(n); }
    QStringList describePort(int16_t n) const override
    {
        return {QStringLiteral("/dev/ttyFAKE%1").arg(n)};
    }
};
