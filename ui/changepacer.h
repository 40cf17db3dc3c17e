// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// When a turned knob raises Change. With an interval, at most once per
// interval: the first step after a pause at once, then the latest value
// whenever the interval has passed, and the final value within one interval
// of the last step. The caller passes the time and runs the timer.
class ChangePacer
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Answer {
        RaiseNow,      // raise Change for this step now
        RaiseAt,       // hold it back; raise the latest value at due()
        AlreadyPending // a Change held back earlier carries this step too
    };

    // 0 answers RaiseNow to every step.
    void setInterval(std::chrono::microseconds interval) { m_interval = interval; }
    std::chrono::microseconds interval() const { return m_interval; }

    // One step of a turn, at now.
    Answer step(Clock::time_point now);
    // When the held-back Change is due; meaningful while pending().
    Clock::time_point due() const { return m_lastRaised + m_interval; }
    bool pending() const { return m_pending; }
    // The held-back Change raised at now (its time came, or the turn ended).
    // False when none was pending.
    bool flush(Clock::time_point now);
    // A value set from code: drops what is held back, and neither waits for
    // nor delays the pacing of a turn.
    void reset() { m_pending = false; }

private:
    std::chrono::microseconds m_interval{0};
    bool m_pending = false;
    Clock::time_point m_lastRaised;
};
