// SPDX-License-Identifier: MIT
#include "chip/pinwatch.h"

namespace board
{

std::optional<Pulse> PinWatch::edge(int64_t cycle, bool level)
{
    if (level == m_level)
        return std::nullopt;
    m_level = level;
    if (level) {
        if (m_rise >= 0)
            m_period = cycle - m_rise;
        m_rise = cycle;
        return std::nullopt;
    }
    // A fall with no rise seen: the pin started high, no pulse to measure.
    if (m_rise < 0)
        return std::nullopt;
    const int64_t width = cycle - m_rise;
    m_widthChanged = m_width != width;
    m_periodChanged = m_periodTold != m_period;
    m_width = width;
    m_periodTold = m_period;
    return Pulse{m_rise, width};
}

QVector<Pulse> pulsesOf(const QVector<Edge> &edges)
{
    PinWatch watch;
    QVector<Pulse> pulses;
    for (const Edge &e : edges) {
        if (const std::optional<Pulse> pulse = watch.edge(e.cycle, e.level != 0))
            pulses.append(*pulse);
    }
    return pulses;
}

} // namespace board
