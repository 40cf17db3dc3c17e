// SPDX-License-Identifier: MIT
#include "ptyfarend.h"

#include "board/termiosstate.h"
#include "serial/linepace.h"
#include "serial/timeouts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

PtyFarEnd::PtyFarEnd()
{
    // posix_openpt rather than openpty: <pty.h> brings in the termios that
    // clashes with the termios2 of <asm/termbits.h>.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return;
    const char *name = ::ptsname(m_master);
    m_slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (m_slave < 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    // The test keeps the slave open too: reading the master of a pty whose
    // slave nobody holds fails, and the settings stay readable after the
    // program lets go.
    m_path = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_reader = std::thread([this] { run(); });
}

PtyFarEnd::~PtyFarEnd()
{
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

PtyFarEnd::LineSettings PtyFarEnd::lineSettings() const
{
    LineSettings s;
    const std::optional<TermiosState> line = readTermiosState(m_slave);
    if (!line)
        return s;
    s.speed = line->bitRate;
    s.dataBits = line->dataBits;
    s.parity = line->parity != 'N';
    s.twoStopBits = line->stopBits == 2;
    s.rtsCts = line->rtsCts;
    s.xonXoff = line->xonXoff;
    s.outputProcessing = line->outputProcessing;
    s.vmin = line->vmin;
    s.vtime = line->vtime;
    return s;
}

bool PtyFarEnd::send(const QByteArray &bytes)
{
    return m_master >= 0 &&
           ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

void PtyFarEnd::hangUp()
{
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    ::close(m_master);
    m_master = -1;
}

void PtyFarEnd::run()
{
    // The reader may have taken at most rate/10 bytes a second; while bytes
    // wait, time counts in full.
    LinePace pace(Clock::now().time_since_epoch());
    bool waiting = false; // bytes were waiting at the last look
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        ::poll(&p, 1, 2);
        const auto now = Clock::now();
        const uint32_t rate = readTermiosState(m_slave).value_or(TermiosState{}).bitRate;
        const double bytesPerSecond = timing::bytesPerSecond(std::max<int32_t>(rate, 50));
        pace.advance(now.time_since_epoch(), bytesPerSecond, waiting && !m_paused);
        waiting = p.revents & POLLIN;
        if (m_paused)
            continue;
        uint8_t buf[4096];
        const size_t want = pace.allowance(sizeof buf);
        if (want == 0) {
            if (waiting) // sleep until the line has sent the next byte
                std::this_thread::sleep_for(
                    std::chrono::duration<double>(pace.secondsToNextByte()));
            continue;
        }
        const ssize_t n = ::read(m_master, buf, want);
        if (n <= 0)
            continue;
        pace.took(static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(m_mutex);
        // Spread the timestamps of a batch over the line time it stands for.
        const auto byteTime = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / bytesPerSecond));
        for (ssize_t i = 0; i < n; ++i)
            m_bytes.push_back({buf[i], now - byteTime * (n - 1 - i)});
    }
}

std::vector<PtyFarEnd::Byte> PtyFarEnd::bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

QByteArray PtyFarEnd::data() const
{
    QByteArray out;
    for (const Byte &b : bytes())
        out.append(static_cast<char>(b.value));
    return out;
}

std::vector<PtyFarEnd::Pair> PtyFarEnd::pairs(bool *wholePairs) const
{
    const QByteArray d = data();
    std::vector<Pair> out;
    bool whole = d.size() % 2 == 0;
    for (qsizetype i = 0; i + 1 < d.size(); i += 2) {
        const Pair p{static_cast<uint8_t>(d[i]), static_cast<uint8_t>(d[i + 1])};
        whole = whole && p.channel < 8;
        out.push_back(p);
    }
    if (wholePairs)
        *wholePairs = whole;
    return out;
}

void PtyFarEnd::waitQuiet(int quietMs, int timeoutMs) const
{
    QElapsedTimer total;
    total.start();
    size_t seen = bytes().size();
    QElapsedTimer quiet;
    quiet.start();
    while (total.elapsed() < timeoutMs) {
        QTest::qWait(5);
        const size_t now = bytes().size();
        if (now != seen) {
            seen = now;
            quiet.restart();
        } else if (quiet.elapsed() >= quietMs) {
            return;
        }
    }
}

void PtyFarEnd::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.clear();
}
