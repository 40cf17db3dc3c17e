// SPDX-License-Identifier: MIT
#include "board/linereader.h"

#include "serial/timeouts.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
} // namespace

LineReader::LineReader(int master, const QElapsedTimer &clock, QObject *parent)
    : QObject(parent), m_master(master), m_clock(clock),
      m_notifier(new QSocketNotifier(master, QSocketNotifier::Read, this)),
      m_pace(LinePace::Nanos(clock.nsecsElapsed()))
{
    m_next.setSingleShot(true);
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &LineReader::pump);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        m_notifier->setEnabled(false);
        pump();
    });
}

void LineReader::waitForData()
{
    m_notifier->setEnabled(true);
}

void LineReader::pump()
{
    const LineSettings line = readLineSettings(m_master);
    const double bytesPerSecond =
        timing::bytesPerSecond(static_cast<int32_t>(std::max(line.bitRate, kSlowestRate)));
    const qint64 now = m_clock.nsecsElapsed();
    m_pace.advance(LinePace::Nanos(now), bytesPerSecond);
    char buf[4096];
    const size_t want = m_pace.allowance(sizeof buf);
    if (want == 0) {
        const double wait = m_pace.secondsToNextByte() * 1000;
        m_next.start(std::max(1, static_cast<int>(std::ceil(wait))));
        return;
    }

    const ssize_t n = ::read(m_master, buf, want);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        waitForData();
        return;
    }
    if (n <= 0) {
        // EIO: the slave has no holder. Polling would report it at once, again
        // and again; come back later instead of spinning.
        m_next.start(kHangUpRetryMs);
        return;
    }
    m_pace.took(static_cast<size_t>(n));
    const auto byteNs = static_cast<qint64>(1e9 / bytesPerSecond);
    emit received(QByteArray(buf, n), line, now, byteNs);
    if (static_cast<size_t>(n) < want) {
        waitForData(); // caught up
        return;
    }
    const double wait = std::max(m_pace.secondsToNextByte() * 1000, double(kBatchMs));
    m_next.start(static_cast<int>(std::ceil(wait)));
}

} // namespace board
