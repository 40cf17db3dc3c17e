// SPDX-License-Identifier: MIT
#include "board/pinwatch.h"

namespace board
{

bool PinWatch::edge(int64_t cycle, bool level)
{
    if (level == m_level)
        return false;
    m_level = level;
    if (level) {
        if (m_rise >= 0)
            m_period = cycle - m_rise;
        m_rise = cycle;
        return false;
    }
    // A fall with no rise seen: the pin started high, no pulse to measure.
    if (m_rise < 0)
        return false;
    const int64_t width = cycle - m_rise;
    const bool changed = m_width != width;
    m_width = width;
    return changed;
}

} // namespace board
