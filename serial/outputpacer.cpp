// SPDX-License-Identifier: MIT
#include "serial/outputpacer.h"

#include "serial/device.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr qint64 kNsPerMs = 1000000;
} // namespace

OutputPacer::OutputPacer(QSerialPort &port, int frameSize, std::function<bool()> live,
                         QObject *parent)
    : QObject(parent), m_port(port), m_frameSize(std::max(1, frameSize)), m_live(std::move(live))
{
    m_clock.start();
    m_feedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedTimer, &QTimer::timeout, this, &OutputPacer::feed);
    connect(&m_port, &QSerialPort::bytesWritten, this, &OutputPacer::feed);
}

void OutputPacer::start(qint32 bitRate, int bufferBytes)
{
    m_bitRate = bitRate;
    m_timeouts = timing::timeoutsFor(bitRate);
    m_queue.start(m_frameSize, bufferBytes, timing::bytesPerSecond(bitRate), nowNs());
}

qint64 OutputPacer::writeTimeoutNs() const
{
    return (qint64(m_timeouts.WriteTotalTimeoutMultiplier) * m_frameSize +
            m_timeouts.WriteTotalTimeoutConstant) *
           kNsPerMs;
}

void OutputPacer::push(const QByteArray &bytes)
{
    if (m_queue.push(bytes, nowNs()))
        emit commEvent(CommEventCode::TxFull);
    if (m_queue.completeFrames() > 0)
        feed();
}

void OutputPacer::feed()
{
    if (!m_live()) {
        m_feedTimer.stop();
        return;
    }
    const qint64 now = nowNs();
    // Output that waited longer than one write of a frame may take is given up.
    if (m_queue.expire(now, writeTimeoutNs()) > 0)
        emit commEvent(CommEventCode::WriteTimeout);
    m_queue.refill(now);

    const bool deviceReady =
        m_port.bytesToWrite() == 0 && kernelQueuedBytes(m_port.handle()) <= m_queue.burstBytes();
    if (deviceReady) {
        const QByteArray frames = m_queue.take();
        if (!frames.isEmpty())
            m_port.write(frames);
    }
    if (m_queue.completeFrames() == 0) {
        m_feedTimer.stop();
        return;
    }
    // Come back when the line has room for the next command.
    const double frameMs = m_frameSize * 1000.0 / timing::bytesPerSecond(m_bitRate);
    const int interval = std::clamp(static_cast<int>(std::ceil(frameMs)), 1, 20);
    if (!m_feedTimer.isActive() || m_feedTimer.interval() != interval)
        m_feedTimer.start(interval);
}
