// SPDX-License-Identifier: MIT
#pragma once

// An OutputPacer on a port opened on a pseudo-terminal, wired as the port
// layer wires it; the far end takes bytes off at the line rate. What the pacer
// hands the device and what it reports are recorded with the time since start.
#include "ptyfarend.h"
#include "serial/outputpacer.h"
#include "serial/portopening.h"
#include "servocommands.h"

#include <QElapsedTimer>
#include <QList>
#include <QSerialPort>

struct PacedLine {
    static constexpr int kFrameSize = 2; // one servo command

    struct Handover {
        qint64 atNs;
        qint64 bytes;
    };

    explicit PacedLine(qint32 bitRate, int bufferBytes = 1024) : rate(bitRate)
    {
        DeniedDevice denied;
        opened = far.ok() && openDevice(port, far.path(), rate, 0, &denied) == CommError::None;
        if (opened)
            pacer.start(rate, bufferBytes);
        clock.start();
        QObject::connect(&pacer, &OutputPacer::commEvent,
                         [this](CommEventCode code) { events << code; });
        QObject::connect(&port, &QSerialPort::bytesWritten, [this](qint64 n) {
            handedOver << Handover{clock.nsecsElapsed(), n};
        });
    }

    // Keeps queued output from going stale while a test looks at something else.
    void patientTimeouts(uint32_t writeMs = 10000)
    {
        COMMTIMEOUTS t = pacer.timeouts();
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = writeMs;
        pacer.setTimeouts(t);
    }

    // What the far end has once the line has been quiet for a while.
    QByteArray received()
    {
        const int byteMs = 10000 / rate + 1;
        far.waitQuiet(std::max(150, 8 * byteMs), 15000);
        return far.data();
    }

    const qint32 rate;
    PtyFarEnd far;
    QSerialPort port;
    bool opened = false;
    bool live = true;
    OutputPacer pacer{port, kFrameSize, [this] { return live && port.isOpen(); }};
    QElapsedTimer clock;
    QList<CommEventCode> events;
    QList<Handover> handedOver;
};
