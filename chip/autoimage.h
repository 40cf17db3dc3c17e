// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>

namespace board
{

// The receiver of the image that finds the rate (quorvane-servo-auto.hex), as
// its file registers tell it. The addresses are those of the image's cblock;
// a test holds them to the assembler's listing.
namespace autoimage
{
constexpr int kFlags = 0x14;     // flags
constexpr int kMeasuringBit = 3; // F_DET: no rate yet, the receiver measures
constexpr int kRateShift = 0x34; // optv: a bit lasts 3 << optv passes
constexpr int kErrors = 0x35;    // errn: errors since the last channel byte
constexpr int kOnProbation = 3;  // errn from a new lock until a channel byte: 0x80 up
} // namespace autoimage

struct AutoState {
    enum class Phase { Measuring, Locked, OnProbation };
    Phase phase = Phase::Measuring;
    uint32_t rate = 0; // bit/s when locked; 0 for a rate it does not name
    bool operator==(const AutoState &o) const { return phase == o.phase && rate == o.rate; }
    bool operator!=(const AutoState &o) const { return !(*this == o); }
};

AutoState autoState(uint8_t flags, uint8_t rateShift, uint8_t errors);
// "measuring the rate", "locked at 9600 bit/s", "on probation at 9600 bit/s"
QString autoStateText(const AutoState &state);

} // namespace board
