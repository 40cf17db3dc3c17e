// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

namespace board
{

// One servo pin's pulses, measured from its edges as a servo would see them:
// the width of the last complete pulse and the time between its rise and the
// rise before it. Times in instruction cycles (1 µs at 4 MHz).
class PinWatch
{
public:
    // True when the edge completed a pulse of another width than the last one.
    bool edge(int64_t cycle, bool level);

    std::optional<int64_t> width() const { return m_width; }
    // 0 until two pulses have risen.
    int64_t period() const { return m_period; }

private:
    bool m_level = false;
    int64_t m_rise = -1;
    int64_t m_period = 0;
    std::optional<int64_t> m_width;
};

} // namespace board
