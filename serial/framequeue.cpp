// SPDX-License-Identifier: MIT
#include "serial/framequeue.h"

#include <algorithm>

void FrameQueue::start(int frameSize, qsizetype capacity, double bytesPerSecond, qint64 now)
{
    m_frameSize = std::max(1, frameSize);
    m_capacity = std::max<qsizetype>(capacity, m_frameSize);
    m_bytesPerSecond = bytesPerSecond;
    clear();
    m_pace = LinePace(LinePace::Nanos(now), m_frameSize, m_frameSize);
}

void FrameQueue::clear()
{
    m_bytes.clear();
    m_queuedAt.clear();
    m_overflowing = false;
}

bool FrameQueue::push(const QByteArray &bytes, qint64 now)
{
    bool newEpisode = false;
    const qsizetype excess = m_bytes.size() + bytes.size() - m_capacity;
    if (excess > 0) {
        removeFrontFrames(std::min((excess + m_frameSize - 1) / m_frameSize, completeFrames()));
        newEpisode = !m_overflowing;
        m_overflowing = true;
    }
    m_bytes.append(bytes);
    m_queuedAt.insert(m_queuedAt.end(), bytes.size(), now);
    return newEpisode;
}

qsizetype FrameQueue::expire(qint64 now, qint64 limit)
{
    qsizetype stale = 0;
    const qsizetype frames = completeFrames();
    while (stale + 1 < frames && now - m_queuedAt[stale * m_frameSize] > limit)
        ++stale;
    removeFrontFrames(stale);
    return stale;
}

double FrameQueue::burstBytes() const
{
    return LinePace::burstBytes(m_bytesPerSecond, m_frameSize);
}

void FrameQueue::refill(qint64 now)
{
    m_pace.advance(LinePace::Nanos(now), m_bytesPerSecond);
}

QByteArray FrameQueue::take()
{
    const size_t bytes = m_pace.allowance(size_t(completeFrames() * m_frameSize));
    const qsizetype frames = qsizetype(bytes) / m_frameSize;
    const QByteArray out = m_bytes.left(frames * m_frameSize);
    removeFrontFrames(frames);
    m_pace.took(size_t(out.size()));
    if (m_bytes.isEmpty())
        m_overflowing = false;
    return out;
}

void FrameQueue::keepNewest(qsizetype frames)
{
    removeFrontFrames(std::max<qsizetype>(0, completeFrames() - frames));
}

void FrameQueue::removeFrontFrames(qsizetype frames)
{
    const qsizetype bytes = frames * m_frameSize;
    m_bytes.remove(0, bytes);
    m_queuedAt.erase(m_queuedAt.begin(), m_queuedAt.begin() + bytes);
}
