// SPDX-License-Identifier: MIT
// The board running its firmware in gpsim, measured in one run:
// - the simulator's speed as a multiple of real time and the board's CPU
//   use, with the line idle and with commands back to back at each rate;
// - hand to horn: the real program under Xvfb, a quick turn of a knob with
//   xdotool, from the last key to the first pulse of the final width on the
//   servo's pin, against its floor (the command's line time plus up to one
//   20 ms frame).
// Prints a Markdown table for docs/PERFORMANCE.md.
#include "boardprocess.h"
#include "desktop.h"
#include "servo/pulse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace desktop;

namespace
{
constexpr int kSpeedSeconds = 5;
constexpr int kTurns = 5;

QString hexFor(int rate)
{
    return QStringLiteral(QUORVANE_FIRMWARE_DIR "/quorvane-servo-%1.hex").arg(rate);
}

QList<int> rates()
{
    QList<int> out;
    for (const QString &r : QStringLiteral(QUORVANE_FIRMWARE_RATES).split(',')) {
        if (r.toInt() > 0)
            out << r.toInt();
    }
    return out;
}

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int openLine(const QString &link, int rate)
{
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios tio{};
    ::cfmakeraw(&tio);
    const speed_t speed = rate == 1200   ? B1200
                          : rate == 2400 ? B2400
                          : rate == 4800 ? B4800
                          : rate == 9600 ? B9600
                          : rate == 300  ? B300
                                         : B1200;
    ::cfsetspeed(&tio, speed);
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

struct Environment {
    QTemporaryDir home, runtime;
    Environment() { makePrivate(runtime.path()); }
    QProcessEnvironment env() const
    {
        return BoardProcess::environment(home.path(), runtime.path());
    }
};

// rate 0: the line stays idle.
void speedRow(int firmwareRate, int trafficRate)
{
    Environment e;
    BoardProcess board(e.env());
    if (!board.start({"--log", "--firmware", hexFor(firmwareRate)})) {
        std::printf("| board did not start |\n");
        return;
    }
    const int fd = trafficRate ? openLine(board.link, trafficRate) : -1;
    QTest::qWait(500);
    const double cpu0 = board.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int next = 0;
    while (wall.elapsed() < kSpeedSeconds * 1000) {
        if (fd >= 0) {
            // Keep the pty's buffer full: the board takes bytes at the line rate.
            for (;;) {
                const char command[] = {char(next % 8), char(25 + next % 201)};
                if (::write(fd, command, 2) != 2)
                    break;
                ++next;
            }
        }
        QTest::qWait(20);
    }
    const double cpu = board.cpuSeconds() - cpu0;
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    board.stop(SIGTERM);
    if (fd >= 0)
        ::close(fd);
    static const QRegularExpression summary(
        "^clock (\\S+) s simulated, at most (\\S+) s behind, gpsim at (\\S+)x real time$");
    QRegularExpressionMatch m;
    for (const QString &line : board.out()) {
        if (summary.match(line).hasMatch())
            m = summary.match(line);
    }
    const int pulses = int(board.out().filter(QRegularExpression(" servo #\\d width ")).size());
    std::printf(
        "| %s | %d | %s× | %.0f %% | %s s | %d |\n",
        trafficRate
            ? qPrintable(QStringLiteral("commands back to back at %1 bit/s").arg(trafficRate))
            : "idle",
        firmwareRate, qPrintable(m.captured(3)), 100 * cpu / seconds, qPrintable(m.captured(2)),
        pulses);
    std::fflush(stdout);
}

struct Lag {
    double meanMs = 0, worstMs = 0;
    int turns = 0;
};

Lag handToHorn(int rate)
{
    Lag lag;
    MainProgram program(iniFor({}, rate, 1));
    QTemporaryDir runtime;
    makePrivate(runtime.path());
    BoardProcess board(BoardProcess::environment(program.home(), runtime.path()));
    if (!board.start({"--log", "--firmware", hexFor(rate)}))
        return lag;
    static const QRegularExpression zero(
        "^clock 0 at (\\d+) ns monotonic, simulated time (\\S+) s");
    board.waitForOut(zero);
    const QRegularExpressionMatch z = zero.match(board.out().filter(zero).value(0));
    const qint64 wallZero = z.captured(1).toLongLong();
    const double delay = z.captured(2).toDouble();
    program.start();
    board.waitForOut(QRegularExpression(QStringLiteral("^line %1 bit/s").arg(rate)));
    const int knob = 1;
    program.focus(program.main);
    program.click(program.knobCentre(knob));
    QTest::qWait(500);
    for (int turn = 0; turn < kTurns; ++turn) {
        QStringList keys{turn % 2 ? "End" : "Home"};
        for (int i = 0; i < 12; ++i)
            keys << (turn % 2 ? "Left" : "Right");
        const int position = turn % 2 ? 213 : 37;
        const int width = servo::pulseWidthUs(position);
        const int from = int(board.out().size());
        xdo(QStringList{"key", "--delay", "0"} + keys);
        const qint64 lastKey = monotonicNs();
        const QRegularExpression final(
            QStringLiteral("^(\\S+) servo #%1 width %2 us ").arg(knob).arg(width));
        if (!board.waitForOut(final, from))
            continue;
        double fall = 0;
        for (const QString &line : board.out().mid(from)) {
            const QRegularExpressionMatch m = final.match(line);
            if (m.hasMatch()) {
                fall = m.captured(1).toDouble();
                break;
            }
        }
        // In simulated time: the key came `delay` before the board's clock
        // reading of it; the final width starts at the pulse's rise.
        const double keyAt = double(lastKey - wallZero) * 1e-9 - delay;
        const double ms = (fall - width * 1e-6 - keyAt) * 1000;
        lag.meanMs += ms;
        lag.worstMs = std::max(lag.worstMs, ms);
        ++lag.turns;
        QTest::qWait(400);
    }
    if (lag.turns)
        lag.meanMs /= lag.turns;
    board.stop(SIGTERM);
    return lag;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    XServer x;
    if (!x.start()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    std::printf(
        "| line | firmware bit/s | gpsim speed | board CPU | most behind | width changes |\n"
        "|---|---|---|---|---|---|\n");
    const QList<int> all = rates();
    // Idle with the image for the program's default rate.
    speedRow(all.contains(1200) ? 1200 : all.first(), 0);
    for (const int rate : all)
        speedRow(rate, rate);

    std::printf("\n| bit/s | command time | floor | hand to horn: mean (worst) of %d | turns |\n"
                "|---|---|---|---|---|\n",
                kTurns);
    for (const int rate : all) {
        if (rate < 1200)
            continue;
        const double command = 20000.0 / rate;
        const Lag lag = handToHorn(rate);
        std::printf("| %d | %.1f ms | %.1f to %.1f ms | %.1f (%.1f) ms | %d |\n", rate, command,
                    command, command + servo::kFramePeriodUs / 1000.0, lag.meanMs, lag.worstMs,
                    lag.turns);
        std::fflush(stdout);
    }
    return 0;
}
