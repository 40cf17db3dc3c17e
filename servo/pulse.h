// SPDX-License-Identifier: MIT
#pragma once

// What a position means to a servo: the width of the pulse the board sends it
// once per frame. The board's firmware and the virtual board use this mapping.
namespace servo
{

inline constexpr int kLowestPosition = 25;
inline constexpr int kCentrePosition = 125;
inline constexpr int kHighestPosition = 225;

inline constexpr int kFramePeriodUs = 20000; // one pulse per servo every 20 ms (50 Hz)
inline constexpr int kPulseUsAtLowest = 1000;
inline constexpr int kPulseUsPerStep = 5;

// 25 -> 1000 us, 125 -> 1500 us, 225 -> 2000 us.
constexpr int pulseWidthUs(int position)
{
    return kPulseUsAtLowest + (position - kLowestPosition) * kPulseUsPerStep;
}

} // namespace servo
