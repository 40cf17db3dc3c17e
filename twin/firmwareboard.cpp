// SPDX-License-Identifier: MIT
#include "twin/firmwareboard.h"

#include "twin/firmwaresim.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace board
{
namespace
{
constexpr int64_t kNsPerCycle = int64_t(1e9 / kCyclesPerSecond);
constexpr int kTickMs = 5;
// At most this much simulated time a tick, so the window stays live when
// the machine cannot keep up.
constexpr int64_t kMostCyclesPerTick = 100000;
constexpr qint64 kLagRepeatNs = 1000000000;
// The image that finds the rate sets its registers up well within this.
constexpr int64_t kStartUpCycles = 20000;

// How late after the line went free a byte still counts as sent back to back.
constexpr double kBackToBackCharacters = 1;
// Simulated time waits at most this long for bytes the reader holds (its
// sender may have hung up, and the reader with it).
constexpr qint64 kMostHoldNs = 250000000;

} // namespace

FirmwareBoard::FirmwareBoard(int master) : m_reader(master)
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
        if (watch.edge(cycle, level) && (watch.widthChanged() || watch.periodChanged()))
            b->m_changes.push_back({cycle, pin, int(*watch.width() / kCyclesPerUs),
                                    int(watch.period() / kCyclesPerUs), watch.widthChanged()});
    };
    connect(&b->m_reader, &PtyReader::settingsChanged, b, &FirmwareBoard::lineChanged);
    connect(&b->m_reader, &PtyReader::received, b, &FirmwareBoard::take);
    connect(&b->m_reader, &PtyReader::flushed, b, &FirmwareBoard::flush);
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
    return ns / kNsPerCycle - int64_t(kDelaySeconds * kCyclesPerSecond);
}

void FirmwareBoard::take(const QByteArray &bytes, const LineSettings &line, qint64 lastNs,
                         qint64 byteNs)
{
    if (line.bitRate == 0)
        return;
    m_wave.setRate(line.bitRate);
    const CharacterFormat format{line.dataBits, line.parity, line.stopBits};
    // The reader hands bytes over when their last bit is through; each one
    // started a character time before its end.
    const auto n = bytes.size();
    // A UART sends the bytes of one write back to back, and a firmware may
    // count on it; the reader hands them over on a timer that a busy machine
    // makes late, so a byte that comes soon after the line went free is
    // placed right behind the one before, not a timer's lateness after it.
    const double backToBack = kBackToBackCharacters * 10 * m_wave.bitCycles();
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 startNs = lastNs - byteNs * (n - i);
        double at = std::max(double(cycleAt(startNs)), m_lineFree);
        if (m_heldBehind || at - m_lineFree < backToBack)
            at = m_lineFree;
        at = std::max(at, double(m_sim->now() + 1));
        m_starts.push_back(std::llround(at));
        m_lineFree = m_wave.sendCharacter(at, uint8_t(bytes[i]), format);
    }
    for (const Edge &e : m_wave.takeEdges())
        m_sim->drive(e.cycle, e.level);
    // The reader hands a byte over once its last bit is through, so the
    // first of a batch starts in simulated time's past and goes where
    // simulated time is: the line goes free a character after lastNs. What
    // the reader still holds follows back to back however late its timer
    // is, and a byte that comes within the rule above does too: until then
    // simulated time waits where the line goes free. Run past it, and the
    // byte would start where the timer let it, a gap no UART leaves inside
    // one write.
    m_heldBehind = m_reader.holding();
    m_lastBatchNs = lastNs;
    m_holdUntilNs = lastNs + qint64(double(byteNs) * (2 + kBackToBackCharacters));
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
    m_wave.assume(ra0Level(true)); // the stop bit before it left the line idle
    m_holdUntilNs = 0;
    m_heldBehind = false;
}

void FirmwareBoard::step()
{
    const qint64 nowNs = m_reader.clock().nsecsElapsed();
    int64_t target = cycleAt(nowNs);
    if (nowNs < m_holdUntilNs || (m_heldBehind && nowNs - m_lastBatchNs < kMostHoldNs))
        target = std::min(target, int64_t(m_lineFree) - 1);
    QElapsedTimer spent;
    spent.start();
    const int64_t from = m_sim->now();
    m_sim->runTo(std::min(target, from + kMostCyclesPerTick));
    m_busySeconds += double(spent.nsecsElapsed()) * 1e-9;
    for (const Change &c : m_changes) {
        const double at = double(c.cycle) / kCyclesPerSecond;
        emit measured(at, c.servo, c.widthUs, c.periodUs);
        if (c.newWidth)
            emit pulse(at, c.servo, c.widthUs, c.periodUs);
    }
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
