// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>

// Line time as credit for bytes, shared by the port's output queue and the
// reader at a pty's far end, so that both let the same burst through after
// a pause: a sender's queue and a UART see the same line.
namespace linecredit
{

// An idle line banks at most this much line time.
inline constexpr double kBurstSeconds = 0.01;

// The most credit an idle line banks: kBurstSeconds at the line rate, and
// never less than least bytes (one frame, one byte), so a slow line still
// lets a whole one through.
inline double burstBytes(double bytesPerSecond, double least)
{
    return std::max(least, bytesPerSecond * kBurstSeconds);
}

// Credit after seconds more of line time.
inline double banked(double credit, double seconds, double bytesPerSecond)
{
    return credit + seconds * bytesPerSecond;
}

} // namespace linecredit
