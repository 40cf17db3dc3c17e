// SPDX-License-Identifier: MIT
#include "ptyfarend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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
    struct termios2 tio {
    };
    if (::ioctl(m_slave, TCGETS2, &tio) != 0)
        return s;
    s.speed = tio.c_ospeed; // the kernel keeps it for standard rates too
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    s.parity = tio.c_cflag & PARENB;
    s.twoStopBits = tio.c_cflag & CSTOPB;
    s.rtsCts = tio.c_cflag & CRTSCTS;
    s.xonXoff = tio.c_iflag & (IXON | IXOFF);
    s.outputProcessing = tio.c_oflag & OPOST;
    s.vmin = tio.c_cc[VMIN];
    s.vtime = tio.c_cc[VTIME];
    return s;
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
    // Line pacing: the reader may have taken at most rate/10 bytes a second
    // since it last caught up. An idle line banks at most 10 ms of line time;
    // while bytes wait, time counts in full, as a UART sends back to back, so
    // a reader thread the machine schedules late catches up instead of
    // falling behind the line for good.
    double credit = 0;
    bool waiting = false; // bytes were waiting at the last look
    auto last = Clock::now();
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        ::poll(&p, 1, 2);
        const auto now = Clock::now();
        struct termios2 tio {
        };
        ::ioctl(m_slave, TCGETS2, &tio);
        const double bytesPerSecond = std::max<uint32_t>(tio.c_ospeed, 50) / 10.0;
        credit += std::chrono::duration<double>(now - last).count() * bytesPerSecond;
        if (!waiting || m_paused)
            credit = std::min(credit, std::max(1.0, bytesPerSecond / 100.0));
        last = now;
        waiting = p.revents & POLLIN;
        if (m_paused)
            continue;
        if (credit < 1) {
            if (waiting) // sleep until the line has sent the next byte
                std::this_thread::sleep_for(
                    std::chrono::duration<double>((1 - credit) / bytesPerSecond));
            continue;
        }
        uint8_t buf[4096];
        const size_t want = std::min<size_t>(sizeof buf, static_cast<size_t>(credit));
        const ssize_t n = ::read(m_master, buf, want);
        if (n <= 0)
            continue;
        credit -= n;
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
