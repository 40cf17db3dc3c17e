// SPDX-License-Identifier: MIT
#pragma once

// What the firmware tests send and how they judge the pulses that come back.
#include "picsim.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace firmwarechecks
{
using picsim::Pulse;
using picsim::Run;

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// Pauses between a command's channel byte and its position, in bit times of
// idle line between the channel byte's stop bit and the position's start
// bit. A position counts only when it starts within a bit time: the first
// two are obeyed, the rest lost.
struct Gap {
    const char *name;
    double bits;
};
inline const std::array<Gap, 6> kGaps{{{"back to back", 0},
                                       {"half a bit", 0.5},
                                       {"3 bits", 3},
                                       {"half a character", 5},
                                       {"a character", 10},
                                       {"two characters", 20}}};

// The command the pauses are tried with: servo #5 to 90, its position byte
// `gap` after its channel byte, from `at`. Returns where the line is idle
// again.
constexpr int kPausedServo = 4, kPausedPosition = 90;
inline int64_t sendPaused(picsim::Ra0Waveform *line, int64_t at, const Gap &gap)
{
    const int64_t t = line->send(at, bytes({kPausedServo}));
    return line->send(t + int64_t(gap.bits * line->bitCycles()), bytes({kPausedPosition}));
}

inline QString pausedName(int rate, double factor, const Gap &gap)
{
    return QStringLiteral("%1 bit/s, sender x%2, %3").arg(rate).arg(factor).arg(gap.name);
}

inline std::array<int, 8> allAt(int position)
{
    std::array<int, 8> all;
    all.fill(position);
    return all;
}

// Empty when the frame holds and every servo's pulses are `before` (0: none)
// until they turn `after` (0: no pulse at all) and stay there; else what is wrong.
inline QString endsFault(const Run &run, const std::array<int, 8> &before,
                         const std::array<int, 8> &after)
{
    if (const QString f = picsim::frameFault(run); !f.isEmpty())
        return f;
    for (int servo = 0; servo < 8; ++servo) {
        const QVector<Pulse> pulses = run.pulses(servo);
        if (after[servo] == 0) {
            if (!run.pins[servo].isEmpty())
                return QStringLiteral("RB%1 moved").arg(servo);
            continue;
        }
        if (pulses.isEmpty())
            return QStringLiteral("RB%1 never pulsed").arg(servo);
        bool turned = before[servo] == 0;
        for (const Pulse &p : pulses) {
            if (!turned && p.width == picsim::widthFor(before[servo]))
                continue;
            turned = true;
            if (p.width != picsim::widthFor(after[servo]))
                return QStringLiteral("RB%1: a pulse of %2 cycles").arg(servo).arg(p.width);
        }
        if (pulses.last().width != picsim::widthFor(after[servo]))
            return QStringLiteral("RB%1 never turned to %2").arg(servo).arg(after[servo]);
    }
    return {};
}

// Three rounds over all eight servos; the last has bit patterns that catch a
// slipped sample: 0xAA, 0x55, 0x80, 0x7F.
inline const std::array<std::array<int, 8>, 3> kRounds{{{{130, 47, 211, 88, 164, 29, 199, 73}},
                                                        {{66, 189, 102, 221, 35, 140, 57, 176}},
                                                        {{225, 25, 170, 85, 128, 127, 200, 100}}}};

inline QByteArray burstStream()
{
    QByteArray stream;
    for (const auto &round : kRounds) {
        for (int servo = 0; servo < 8; ++servo)
            stream += bytes({servo, round[servo]});
    }
    return stream;
}

// Empty when every pulse of the burst run is one of the rounds' widths and
// each servo ends on the last round.
inline QString burstFault(const Run &run)
{
    if (const QString f = picsim::frameFault(run); !f.isEmpty())
        return f;
    for (int servo = 0; servo < 8; ++servo) {
        const QVector<Pulse> pulses = run.pulses(servo);
        if (pulses.isEmpty())
            return QStringLiteral("RB%1 never pulsed").arg(servo);
        for (const Pulse &p : pulses) {
            if (std::none_of(kRounds.begin(), kRounds.end(),
                             [&](const auto &r) { return p.width == picsim::widthFor(r[servo]); }))
                return QStringLiteral("RB%1: a pulse of %2 cycles").arg(servo).arg(p.width);
        }
        if (pulses.last().width != picsim::widthFor(kRounds[2][servo]))
            return QStringLiteral("RB%1 ends at %2 cycles").arg(servo).arg(pulses.last().width);
    }
    return {};
}

} // namespace firmwarechecks
