// SPDX-License-Identifier: MIT
#pragma once

#include "serial/linepace.h"

#include <QByteArray>

#include <deque>

// The port's own output queue, in whole frames (one servo command each).
//
// It holds about `capacity` bytes: when full it drops its oldest frames, since
// the newest command is where the servo should end up. Output that waited too
// long is given up, the newest frame always kept. Frames leave at the line
// rate, with a short burst allowed after a pause. A frame is never split.
// Times are nanoseconds on the caller's clock, so the arithmetic can be tested
// without waiting.
class FrameQueue
{
public:
    // Empties the queue and starts pacing at the given line rate.
    void start(int frameSize, qsizetype capacity, double bytesPerSecond, qint64 now);
    void clear();

    // Appends bytes. True when this made the queue overflow for the first time
    // since it last ran empty: one report per overflow episode.
    bool push(const QByteArray &bytes, qint64 now);
    // Gives up the frames that waited longer than limit, all but the newest
    // complete one; returns how many.
    qsizetype expire(qint64 now, qint64 limit);
    // Adds what the line could have carried since the last call, up to the burst.
    void refill(qint64 now);
    // Takes off the front the whole frames the line has room for.
    QByteArray take();
    // Gives up the oldest frames beyond the newest `frames` complete ones.
    void keepNewest(qsizetype frames);

    // Bytes allowed to go at once after a pause: the line's burst, at least a frame.
    double burstBytes() const;
    int frameSize() const { return m_frameSize; }
    qsizetype completeFrames() const { return m_bytes.size() / m_frameSize; }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }

private:
    void removeFrontFrames(qsizetype frames);

    int m_frameSize = 1;
    qsizetype m_capacity = 1024;
    double m_bytesPerSecond = 0;
    QByteArray m_bytes;
    std::deque<qint64> m_queuedAt; // arrival time of each byte
    bool m_overflowing = false;
    LinePace m_pace{LinePace::Nanos(0)}; // what the line could have taken since the last take
};
