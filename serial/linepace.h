// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>

// Line time as credit for bytes: how many bytes a line could have carried by
// now. The port's output queue spends it on what it hands over, and a reader
// at a pty's far end on what it takes (a pty has no line timing of its own),
// so both let the same burst through after a pause: a sender's queue and a
// UART see the same line.
class LinePace
{
public:
    using Nanos = std::chrono::nanoseconds;

    // An idle line banks at most this much line time.
    static constexpr double kBurstSeconds = 0.01;

    // least: the smallest burst an idle line banks, so a slow line still lets
    // a whole one through (a byte for a reader, a frame for a queue); the
    // pace starts with that much.
    explicit LinePace(Nanos start, double least = 1, double credit = 0)
        : m_last(start), m_least(least), m_credit(credit)
    {
    }

    // Banks the line time since the last call at bytesPerSecond. An idle line
    // banks at most burstBytes(); while bytes wait (backToBack), time counts
    // in full, as a UART sends back to back, so a reader scheduled late
    // catches up instead of falling behind the line for good.
    void advance(Nanos now, double bytesPerSecond, bool backToBack = false);
    // The most credit an idle line banks: kBurstSeconds at the line rate, and
    // never less than least.
    static double burstBytes(double bytesPerSecond, double least);
    double burstBytes() const { return burstBytes(m_bytesPerSecond, m_least); }
    // Whole bytes that may go now, at most most.
    size_t allowance(size_t most) const;
    void took(size_t n) { m_credit -= double(n); }
    // Until the line has carried one more byte; 0 when one is due now.
    double secondsToNextByte() const;

private:
    Nanos m_last;
    double m_least;
    double m_credit;
    double m_bytesPerSecond = 1;
};
