// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>

// How many bytes a reader at the far end of a line may have taken by now, as
// a UART there would have received them: line time becomes credit for bytes.
// A pty has no line timing of its own; a reader that keeps to this shows a
// sender's queue as a real line would.
class LinePace
{
public:
    using Nanos = std::chrono::nanoseconds;

    explicit LinePace(Nanos start) : m_last(start) {}

    // Banks the line time since the last call at bytesPerSecond. An idle line
    // banks at most the port's own burst (linecredit); while bytes wait (backToBack), time counts
    // in full, as a UART sends back to back, so a reader scheduled late
    // catches up instead of falling behind the line for good.
    void advance(Nanos now, double bytesPerSecond, bool backToBack = false);
    // Whole bytes the reader may take now, at most most.
    size_t allowance(size_t most) const;
    void took(size_t n) { m_credit -= double(n); }
    // Until the line has carried one more byte; 0 when one is due now.
    double secondsToNextByte() const;

private:
    Nanos m_last;
    double m_credit = 0;
    double m_bytesPerSecond = 1;
};
