// SPDX-License-Identifier: MIT
#include "serial/closedrain.h"

#include "serial/device.h"

#include <QThread>

#include <algorithm>

namespace
{
constexpr qint64 kNsPerMs = 1000000;
} // namespace

CloseDrain::CloseDrain(OutputPacer &pacer, QSerialPort &port, std::function<bool()> live)
    : m_pacer(pacer), m_port(port), m_live(std::move(live))
{
}

void CloseDrain::beforeClose()
{
    drain(handOver());
    // Whatever the device did not take by now would hold close() for
    // the driver's closing wait (30 s by default): drop it.
    if (kernelQueuedBytes(m_port.handle()) > 0)
        discardKernelOutput(m_port.handle());
}

qint64 CloseDrain::handOver()
{
    // Hand over no more than the line can carry within one write time-out,
    // the UART's FIFO included: the newest frames. Waiting for all of a full
    // queue would freeze the window for half a minute at 300 bit/s, and most
    // of it would be given up as stale on the way anyway.
    constexpr int kUartFifo = 16;
    const qint64 limit = m_pacer.writeTimeoutNs();
    const double fit =
        limit / 1e9 * timing::bytesPerSecond(m_pacer.bitRate()) - kUartFifo - m_port.bytesToWrite();
    m_pacer.queue().keepNewest(
        std::max<qsizetype>(1, static_cast<qsizetype>(fit / m_pacer.frameSize())));
    return m_pacer.nowNs() + limit;
}

void CloseDrain::drain(qint64 deadline)
{
    while (m_live()) {
        m_pacer.feed();
        if (m_pacer.queue().completeFrames() == 0 && m_port.bytesToWrite() == 0)
            break;
        const qint64 left = deadline - m_pacer.nowNs();
        if (left <= 0)
            break;
        const int waitMs = static_cast<int>(std::min<qint64>(left / kNsPerMs + 1, 20));
        if (m_port.bytesToWrite() > 0)
            m_port.waitForBytesWritten(waitMs);
        else
            QThread::usleep(std::min<qint64>(left / 1000 + 1, 1000));
    }
    m_pacer.stop();
    // A real UART still has its short kernel queue to send, and then its FIFO.
    // Wait for both: closing restores the terminal's earlier settings at once,
    // and a rate changed under the last bytes would garble the last command.
    while (m_live() && m_pacer.nowNs() < deadline && kernelQueuedBytes(m_port.handle()) > 0)
        QThread::usleep(500);
    while (m_live() && m_pacer.nowNs() < deadline && !transmitterEmpty(m_port.handle()))
        QThread::usleep(200);
}
