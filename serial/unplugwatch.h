// SPDX-License-Identifier: MIT
#pragma once

#include <QSerialPort>

#include <chrono>

// The decisions about an adapter pulled out while its port is open: which
// errors mean it went (said once), and when to look whether it is back. The
// time is passed in; the port's glue runs the timer, looks and reopens.
class UnplugWatch
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLookEvery{1000};

    // An error of the open port at now. True when it means the device went
    // away and this is news: the caller says so, once, and lets go of it.
    bool deviceFailed(QSerialPort::SerialPortError error, bool portOpen, Clock::time_point now);
    bool lost() const { return m_lost; }

    enum class Next {
        Stop, // nothing is lost (any more): stop watching
        Wait, // not yet time to look
        Look  // see whether the device is back, and reopen it if it is
    };
    // The watch's timer fired at now.
    Next next(Clock::time_point now);
    // A look found the device but could not open it yet (a node that appears
    // a moment before its driver takes opens): still lost, look again later.
    void stillLost(Clock::time_point now)
    {
        m_lost = true;
        m_nextLook = now + kLookEvery;
    }
    // The port is open again, or whoever opens or closes it now decided:
    // nothing is lost any more.
    void clear() { m_lost = false; }

private:
    bool m_lost = false;
    Clock::time_point m_nextLook;
};
