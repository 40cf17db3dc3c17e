// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace board
{

// The board's 4 MHz resonator; the PIC16F84 takes four clocks an instruction
// cycle, so a cycle is 1 µs and the firmware's counts are microseconds.
inline constexpr double kClockHz = 4e6;
inline constexpr double kCyclesPerSecond = kClockHz / 4;
inline constexpr int64_t kCyclesPerUs = 1;

// A pin's level changing at an instruction cycle.
struct Edge {
    int64_t cycle;
    int level;
};

} // namespace board
