// SPDX-License-Identifier: MIT
#include "board/firmwareboard.h"

#include "board/firmwaresim.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace board
{
namespace
{
constexpr double kCyclesPerSecond = 1e6; // 4 MHz, four clocks a cycle
constexpr int kTickMs = 5;
// At most this much simulated time a tick, so the window stays live when
// the machine cannot keep up.
constexpr int64_t kMostCyclesPerTick = 100000;
constexpr int kLinePollMs = 250;
constexpr qint64 kLagRepeatNs = 1000000000;
// The image that finds the rate sets its registers up well within this.
constexpr int64_t kStartUpCycles = 20000;

// How late after the line went free a byte still counts as sent back to back.
constexpr double kBackToBackCharacters = 1;

// The bits of one character as they leave the sender, start bit first;
// true for a 1 (mark).
QVector<bool> frameBits(uint8_t byte, const LineSettings &line)
{
    QVector<bool> bits{false};
    int ones = 0;
    for (int i = 0; i < line.dataBits; ++i) {
        const bool bit = (byte >> i) & 1;
        ones += bit;
        bits << bit;
    }
    switch (line.parity) {
    case 'E':
        bits << bool(ones & 1);
        break;
    case 'O':
        bits << !(ones & 1);
        break;
    case 'M':
        bits << true;
        break;
    case 'S':
        bits << false;
        break;
    default:
        break;
    }
    for (int i = 0; i < line.stopBits; ++i)
        bits << true;
    return bits;
}

// The reader reads the clock as it is made.
QElapsedTimer started()
{
    QElapsedTimer clock;
    clock.start();
    return clock;
}
} // namespace

FirmwareBoard::FirmwareBoard(int master) : m_clock(started()), m_reader(master, m_clock)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    m_wallZeroNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

FirmwareBoard::~FirmwareBoard() = default;

std::unique_ptr<FirmwareBoard> FirmwareBoard::start(int master, const QString &hexPath,
                                                    QString *why)
{
    std::unique_ptr<FirmwareBoard> board(new FirmwareBoard(master));
    board->m_sim = FirmwareSim::create(why);
    if (!board->m_sim || !board->load(hexPath, why))
        return nullptr;
    FirmwareBoard *b = board.get();
    // Told once the run is over: while gpsim runs, standard output is not ours.
    b->m_sim->onPin = [b](int pin, int64_t cycle, bool level) {
        PinWatch &watch = b->m_pins[size_t(pin)];
        if (watch.edge(cycle, level))
            b->m_changes.push_back({cycle, pin, int(*watch.width()), int(watch.period())});
    };
    b->m_line = b->m_reader.settings();
    connect(&b->m_reader, &LineReader::received, b, &FirmwareBoard::take);
    connect(&b->m_reader, &LineReader::flushed, b, &FirmwareBoard::flush);
    connect(&b->m_linePoll, &QTimer::timeout, b, [b] {
        const LineSettings now = b->m_reader.settings();
        if (now != b->m_line) {
            b->m_line = now;
            emit b->lineChanged();
        }
    });
    b->m_linePoll.start(kLinePollMs);
    b->m_tick.setTimerType(Qt::PreciseTimer);
    connect(&b->m_tick, &QTimer::timeout, b, &FirmwareBoard::step);
    b->m_tick.start(kTickMs);
    return board;
}

bool FirmwareBoard::load(const QString &hexPath, QString *why)
{
    if (!m_sim->load(hexPath, why))
        return false;
    m_hexPath = QFileInfo(hexPath).canonicalFilePath();
    m_image = firmwareImage(m_hexPath);
    m_autoState.reset();
    if (m_image.findsRate)
        m_autoState = AutoState{}; // measuring, as it starts
    m_loadedAt = m_sim->now();
    m_pins = {};
    emit imageChanged();
    return true;
}

AutoState FirmwareBoard::readAutoState() const
{
    return board::autoState(m_sim->fileRegister(autoimage::kFlags),
                            m_sim->fileRegister(autoimage::kRateShift),
                            m_sim->fileRegister(autoimage::kErrors));
}

void FirmwareBoard::lookAtAutoState()
{
    // Until its start-up has set them, the registers say nothing.
    if (!m_autoState || m_sim->now() - m_loadedAt < kStartUpCycles)
        return;
    const AutoState now = readAutoState();
    if (now != *m_autoState) {
        m_autoState = now;
        emit autoStateChanged(simulated());
    }
}

double FirmwareBoard::simulated() const
{
    return double(m_sim->now()) / kCyclesPerSecond;
}

int64_t FirmwareBoard::cycleAt(qint64 ns) const
{
    return ns / 1000 - int64_t(kDelaySeconds * kCyclesPerSecond);
}

void FirmwareBoard::take(const QByteArray &bytes, const LineSettings &line, qint64 lastNs,
                         qint64 byteNs)
{
    if (line != m_line) {
        m_line = line;
        emit lineChanged();
    }
    if (line.bitRate == 0)
        return;
    // The reader hands bytes over when their last bit is through; each one
    // started a character time before its end.
    const double bitCycles = kCyclesPerSecond / line.bitRate;
    const auto n = bytes.size();
    // A UART sends the bytes of one write back to back, and a firmware may
    // count on it; the reader hands them over on a timer that a busy machine
    // makes late, so a byte that comes soon after the line went free is
    // placed right behind the one before, not a timer's lateness after it.
    const double backToBack = kBackToBackCharacters * 10 * bitCycles;
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 startNs = lastNs - byteNs * (n - i);
        double at = std::max(double(cycleAt(startNs)), m_lineFree);
        if (at - m_lineFree < backToBack)
            at = m_lineFree;
        at = std::max(at, double(m_sim->now() + 1));
        const int64_t start = std::llround(at);
        const QVector<bool> bits = frameBits(uint8_t(bytes[i]), line);
        for (const bool mark : bits) {
            // Through the 22 kΩ resistor and the clamp diodes the line reads
            // inverted: mark (and the idle line) low, space high.
            const int level = mark ? 0 : 1;
            if (level != m_level) {
                m_sim->drive(std::llround(at), level);
                m_level = level;
            }
            at += bitCycles;
        }
        m_lineFree = at;
        m_starts.push_back(start);
    }
    // The reader hands a byte over a character after its start, later than
    // simulated time trails the wall clock at slow rates; the next byte of
    // the same write comes a character after this one. Until the rule above
    // could no longer place it back to back, simulated time waits where the
    // line goes free: run past it, and that byte would start where the timer
    // let it, a gap no UART leaves inside one write.
    m_holdUntilNs = lastNs + qint64(double(byteNs) * (1 + kBackToBackCharacters));
}

void FirmwareBoard::flush(qint64 atNs)
{
    // A character whose start bit was on the line goes on to its stop bit,
    // as from a UART's shift register; the ones after it were never sent.
    const int64_t cut = cycleAt(atNs);
    while (!m_starts.empty() && m_starts.front() < cut)
        m_starts.pop_front();
    if (m_starts.empty())
        return;
    const int64_t from = m_starts.front();
    m_sim->dropFrom(from);
    m_starts.clear();
    m_lineFree = double(from);
    m_level = 0; // the stop bit before it left the line idle
    m_holdUntilNs = 0;
}

void FirmwareBoard::step()
{
    const qint64 nowNs = m_clock.nsecsElapsed();
    int64_t target = cycleAt(nowNs);
    if (nowNs < m_holdUntilNs)
        target = std::min(target, int64_t(m_lineFree) - 1);
    QElapsedTimer spent;
    spent.start();
    const int64_t from = m_sim->now();
    m_sim->runTo(std::min(target, from + kMostCyclesPerTick));
    m_busySeconds += double(spent.nsecsElapsed()) * 1e-9;
    for (const Change &c : m_changes)
        emit pulse(double(c.cycle) / kCyclesPerSecond, c.servo, c.widthUs, c.periodUs);
    m_changes.clear();
    while (!m_starts.empty() && m_starts.front() <= m_sim->now())
        m_starts.pop_front();
    lookAtAutoState();

    m_behind = std::max(0.0, double(target - m_sim->now()) / kCyclesPerSecond);
    m_mostBehind = std::max(m_mostBehind, m_behind);
    // Said when it starts, then once a second while it lasts.
    if (m_behind > kBehindSeconds && (!m_reportedBehind || nowNs - m_lagSaidNs >= kLagRepeatNs)) {
        m_reportedBehind = true;
        m_lagSaidNs = nowNs;
        emit lagChanged(true, m_behind);
    } else if (m_reportedBehind && m_behind < kBehindSeconds / 2) {
        m_reportedBehind = false;
        emit lagChanged(false, m_behind);
    }
}

double FirmwareBoard::speed() const
{
    return m_busySeconds > 0 ? simulated() / m_busySeconds : 0;
}

} // namespace board
