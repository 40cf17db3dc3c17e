// SPDX-License-Identifier: MIT
#include "serial/timeouts.h"

#include <cmath>

bool operator==(const COMMTIMEOUTS &a, const COMMTIMEOUTS &b)
{
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

namespace timing
{

double bytesPerSecond(int32_t bitRate)
{
    return bitRate / double(kBitsPerCharacter);
}

float characterTimeMs(int32_t bitRate)
{
    // No line runs at a rate of 0 or less; its characters take no time at all.
    // Every positive rate gives at most 10000 ms, which fits.
    if (bitRate <= 0)
        return 0;
    // std::nearbyint rounds half to even in the default rounding mode.
    const auto t = static_cast<int16_t>(std::nearbyint(10000.0 / bitRate));
    return static_cast<float>(t);
}

COMMTIMEOUTS timeoutsFor(int32_t bitRate)
{
    const auto t = static_cast<uint32_t>(characterTimeMs(bitRate));
    return COMMTIMEOUTS{t, t, 1000, t, 1000};
}

} // namespace timing
