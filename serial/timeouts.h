// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#ifdef Q_OS_WIN
#include <windows.h>
#else
// The five time-outs of a serial port, in milliseconds, as Windows keeps them.
struct COMMTIMEOUTS {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};
#endif
bool operator==(const COMMTIMEOUTS &a, const COMMTIMEOUTS &b);

// Line timing on a line of 10-bit characters (start bit, 8 data bits, stop bit).
namespace timing
{

inline constexpr int kBitsPerCharacter = 10;

double bytesPerSecond(int32_t bitRate);
// Milliseconds one character takes, to the nearest whole number with ties to
// even; 0 for a rate of 0 or less.
float characterTimeMs(int32_t bitRate);
// The time-outs a port running at bitRate gets: the character time for the
// interval and both multipliers, one second for both constants.
COMMTIMEOUTS timeoutsFor(int32_t bitRate);

} // namespace timing
