// SPDX-License-Identifier: MIT
#pragma once

#include "serial/outputpacer.h"

#include <QSerialPort>

#include <functional>

// Handing queued output to the device when the port closes or the program
// ends, within one write time-out: closing never waits for the line for long.
class CloseDrain
{
public:
    CloseDrain(OutputPacer &pacer, QSerialPort &port, std::function<bool()> live);

    // Hands over what is queued and waits for the line to send it, then drops
    // what the driver still holds, so that closing does not wait for it.
    void beforeClose();
    // Hands over what is queued, without closing: for the end of the program.
    void flush() { drain(handOver()); }

private:
    // Trims the queue to what one write time-out can carry; returns its deadline.
    qint64 handOver();
    void drain(qint64 deadline);

    OutputPacer &m_pacer;
    QSerialPort &m_port;
    std::function<bool()> m_live;
};
