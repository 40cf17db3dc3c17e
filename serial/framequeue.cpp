// SPDX-License-Identifier: MIT
#include "serial/framequeue.h"

#include "serial/linecredit.h"

#include <algorithm>

void FrameQueue::start(int frameSize, qsizetype capacity, double bytesPerSecond, qint64 now)
{
    m_frameSize = std::max(1, frameSize);
    m_capacity = std::max<qsizetype>(capacity, m_frameSize);
    m_bytesPerSecond = bytesPerSecond;
    clear();
    m_credit = m_frameSize;
    m_lastRefill = now;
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
    return linecredit::burstBytes(m_bytesPerSecond, m_frameSize);
}

void FrameQueue::refill(qint64 now)
{
    m_credit =
        std::min(burstBytes(),
                 linecredit::banked(m_credit, double(now - m_lastRefill) * 1e-9, m_bytesPerSecond));
    m_lastRefill = now;
}

QByteArray FrameQueue::take()
{
    const auto affordable = static_cast<qsizetype>(m_credit / m_frameSize);
    const qsizetype frames = std::min(completeFrames(), affordable);
    const QByteArray out = m_bytes.left(frames * m_frameSize);
    removeFrontFrames(frames);
    m_credit -= out.size();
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
