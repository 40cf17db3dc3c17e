// SPDX-License-Identifier: MIT
#include "serial/linepace.h"

#include <algorithm>

void LinePace::advance(Nanos now, double bytesPerSecond, bool backToBack)
{
    m_bytesPerSecond = bytesPerSecond;
    m_credit += std::chrono::duration<double>(now - m_last).count() * bytesPerSecond;
    if (!backToBack)
        m_credit = std::min(m_credit, burstBytes());
    m_last = now;
}

double LinePace::burstBytes(double bytesPerSecond, double least)
{
    return std::max(least, bytesPerSecond * kBurstSeconds);
}

size_t LinePace::allowance(size_t most) const
{
    return m_credit < 1 ? 0 : std::min(most, static_cast<size_t>(m_credit));
}

double LinePace::secondsToNextByte() const
{
    return std::max(0.0, (1 - m_credit) / m_bytesPerSecond);
}
