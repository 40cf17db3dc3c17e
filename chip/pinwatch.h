// SPDX-License-Identifier: MIT
#pragma once

#include "chip/cycles.h"

#include <QVector>

#include <cstdint>
#include <optional>

namespace board
{

// A servo pin's pulse: where it rose and how long it stayed high, in cycles.
struct Pulse {
    int64_t rise;
    int64_t width;
};

// One servo pin's pulses, measured from its edges as a servo would see them:
// the width of the last complete pulse and the time between its rise and the
// rise before it. Times in instruction cycles.
class PinWatch
{
public:
    // The pulse this edge completed, if it completed one.
    std::optional<Pulse> edge(int64_t cycle, bool level);
    // Whether the last pulse came out another width, or another period, than
    // the one before it.
    bool widthChanged() const { return m_widthChanged; }
    bool periodChanged() const { return m_periodChanged; }

    std::optional<int64_t> width() const { return m_width; }
    // 0 until two pulses have risen.
    int64_t period() const { return m_period; }

private:
    bool m_level = false;
    int64_t m_rise = -1;
    int64_t m_period = 0;
    int64_t m_periodTold = 0;
    std::optional<int64_t> m_width;
    bool m_widthChanged = false;
    bool m_periodChanged = false;
};

// The complete pulses among a pin's edges (changes of level only, from low).
QVector<Pulse> pulsesOf(const QVector<Edge> &edges);

} // namespace board
