// SPDX-License-Identifier: MIT
#include "serial/unplugwatch.h"

bool UnplugWatch::deviceFailed(QSerialPort::SerialPortError error, bool portOpen,
                               Clock::time_point now)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::WriteError)
        return false;
    if (!portOpen || m_lost)
        return false;
    m_lost = true;
    m_nextLook = now + kLookEvery;
    return true;
}

UnplugWatch::Next UnplugWatch::next(Clock::time_point now)
{
    if (!m_lost)
        return Next::Stop;
    if (now < m_nextLook)
        return Next::Wait;
    m_nextLook = now + kLookEvery;
    return Next::Look;
}
