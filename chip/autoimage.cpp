// SPDX-License-Identifier: MIT
#include "chip/autoimage.h"

namespace board
{

AutoState autoState(uint8_t flags, uint8_t rateShift, uint8_t errors)
{
    AutoState state;
    if (flags & (1u << autoimage::kMeasuringBit))
        return state;
    // A pass is 35 cycles of 1 µs; 3 << k passes a bit are the nominal rates
    // 9600, 4800, 2400, 1200 and (k = 5) 300 bit/s.
    switch (rateShift) {
    case 0:
        state.rate = 9600;
        break;
    case 1:
        state.rate = 4800;
        break;
    case 2:
        state.rate = 2400;
        break;
    case 3:
        state.rate = 1200;
        break;
    case 5:
        state.rate = 300;
        break;
    default:
        break;
    }
    state.phase = errors >= autoimage::kOnProbation ? AutoState::Phase::OnProbation
                                                    : AutoState::Phase::Locked;
    return state;
}

QString autoStateText(const AutoState &state)
{
    const QString rate = state.rate ? QStringLiteral("%1 bit/s").arg(state.rate)
                                    : QStringLiteral("a rate it does not name");
    switch (state.phase) {
    case AutoState::Phase::Measuring:
        return QStringLiteral("measuring the rate");
    case AutoState::Phase::Locked:
        return QStringLiteral("locked at ") + rate;
    case AutoState::Phase::OnProbation:
        return QStringLiteral("on probation at ") + rate;
    }
    return {};
}

} // namespace board
