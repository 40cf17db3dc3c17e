// SPDX-License-Identifier: MIT
#include "board/ptyreader.h"

#include "serial/timeouts.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board
{
namespace
{
constexpr uint32_t kSlowestRate = 50;
// Between batches of a long stream; low rates wait for the next whole byte.
constexpr int kBatchMs = 5;
// After a hang-up (no one holds the slave) a read fails at once; look again later.
constexpr int kHangUpRetryMs = 200;
// Taken from the kernel ahead of the line, as a UART driver's buffer holds
// them; behind that the sender's writes wait, as on a real port.
constexpr qsizetype kMostQueued = 4096;
// The sender may change the line's settings while sending nothing; there is
// no event for that on a pty, so the reader looks now and then.
constexpr int kSettingsPollMs = 250;

QElapsedTimer started()
{
    QElapsedTimer clock;
    clock.start();
    return clock;
}
} // namespace

PtyReader::PtyReader(int master, QObject *parent)
    : QObject(parent), m_master(master), m_clock(started()),
      m_notifier(new QSocketNotifier(master, QSocketNotifier::Read, this)),
      m_settings(readLineSettings(master)), m_pace(LinePace::Nanos(0))
{
    connect(&m_settingsPoll, &QTimer::timeout, this, &PtyReader::lookAtSettings);
    m_settingsPoll.start(kSettingsPollMs);
    // Packet mode: each read brings the sender's flushes as well as its bytes.
    int on = 1;
    ::ioctl(master, TIOCPKT, &on);
    m_next.setSingleShot(true);
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &PtyReader::pump);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        m_notifier->setEnabled(false);
        pump();
    });
}

void PtyReader::lookAtSettings()
{
    const LineSettings now = readLineSettings(m_master);
    if (now == m_settings)
        return;
    m_settings = now;
    emit settingsChanged();
}

void PtyReader::discardKernelQueue()
{
    int queued = 0;
    if (::ioctl(m_master, FIONREAD, &queued) != 0)
        return;
    char buf[4097];
    while (queued > 0) {
        const ssize_t got = ::read(m_master, buf, std::min(sizeof buf, size_t(queued) + 1));
        if (got <= 1 || buf[0] != TIOCPKT_DATA)
            break;
        queued -= int(got - 1);
    }
}

bool PtyReader::fill(qint64 now)
{
    char buf[4097]; // one more byte for packet mode's header
    while (m_queue.size() < kMostQueued) {
        const size_t room = std::min(sizeof buf, size_t(kMostQueued - m_queue.size()) + 1);
        const ssize_t got = ::read(m_master, buf, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN;
        if (got == 0)
            return true;
        if (buf[0] == TIOCPKT_DATA) {
            m_queue.append(buf + 1, got - 1);
        } else if (buf[0] & TIOCPKT_FLUSHWRITE) {
            // The flush is told before the bytes it discarded that the kernel
            // still holds. Taken at once, those are few, and any there now
            // came after it; only behind a full queue they came before.
            if (m_queue.size() >= kMostQueued)
                discardKernelQueue();
            m_queue.clear();
            emit flushed(now);
        }
    }
    return true;
}

void PtyReader::pump()
{
    const qint64 now = m_clock.nsecsElapsed();
    if (!fill(now)) {
        // EIO: the slave has no holder. Polling would report it at once, again
        // and again; come back later instead of spinning.
        m_notifier->setEnabled(false);
        m_next.start(kHangUpRetryMs);
        return;
    }
    lookAtSettings();
    const LineSettings line = m_settings;
    const double bytesPerSecond =
        timing::bytesPerSecond(static_cast<int32_t>(std::max(line.bitRate, kSlowestRate)));
    m_pace.advance(LinePace::Nanos(now), bytesPerSecond);
    const size_t n = m_pace.allowance(size_t(m_queue.size()));
    if (n > 0) {
        m_pace.took(n);
        const auto byteNs = static_cast<qint64>(1e9 / bytesPerSecond);
        const QByteArray bytes = m_queue.left(qsizetype(n));
        m_queue.remove(0, qsizetype(n));
        emit received(bytes, line, now, byteNs);
    }
    // More from the sender, or its flush, is taken as it comes; what waits
    // goes on at the line's pace, in batches on a long stream.
    m_notifier->setEnabled(m_queue.size() < kMostQueued);
    if (m_queue.isEmpty()) {
        m_next.stop();
        return;
    }
    const double wait = std::max(m_pace.secondsToNextByte() * 1000, n > 0 ? double(kBatchMs) : 1.0);
    m_next.start(static_cast<int>(std::ceil(wait)));
}

} // namespace board
