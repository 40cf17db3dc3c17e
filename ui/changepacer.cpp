// SPDX-License-Identifier: MIT
#include "ui/changepacer.h"

ChangePacer::Answer ChangePacer::step(Clock::time_point now)
{
    if (m_pending)
        return Answer::AlreadyPending;
    if (m_interval.count() <= 0 || now - m_lastRaised >= m_interval) {
        m_lastRaised = now;
        return Answer::RaiseNow;
    }
    m_pending = true;
    return Answer::RaiseAt;
}

bool ChangePacer::flush(Clock::time_point now)
{
    if (!m_pending)
        return false;
    m_pending = false;
    m_lastRaised = now;
    return true;
}
