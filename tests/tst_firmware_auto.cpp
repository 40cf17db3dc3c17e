// SPDX-License-Identifier: MIT
// The image that finds the rate from the line, in gpsim: it locks from an
// idle line at every rate, follows a change of rate, and never moves a servo
// on a line it cannot lock to.
#include "firmwarechecks.h"
#include "picsim.h"

#include <QMap>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace firmwarechecks;
using namespace picsim;

namespace
{
const QList<int> kRates{300, 1200, 2400, 4800, 9600};

// The lock: a command the board measures the rate from, and one more, each
// followed by 20 bit times idle (the second in case the lock came late; see
// locksFromAnIdleLine). Returns where the next command may start.
int64_t lockFirst(Ra0Waveform *line, int64_t at, int servo, int position)
{
    const int64_t gap = int64_t(20 * line->bitCycles());
    at = line->send(at, bytes({servo, position})) + gap;
    return line->send(at, bytes({servo, position})) + gap;
}

// A knob turned with a held key: servo #3 stepped from `from` on, each
// command followed by 20 bit times of quiet line, and by 10 ms at least (key
// repeat is slower still). Returns the end.
int64_t turn(Ra0Waveform *line, int64_t at, int from, int steps)
{
    const int64_t pause = std::max<int64_t>(int64_t(20 * line->bitCycles()), 10000);
    for (int i = 0; i < steps; ++i)
        at = line->send(at, bytes({2, from + i})) + pause;
    return at;
}

// The paces of a turned knob: a step every 200 ms, every 20 ms (a frame), and
// back to back (a held key at 300 to 2400 bit/s, paced to the line).
struct Pace {
    const char *name;
    int64_t period; // cycles from one command's start to the next's; 0: back to back
    int steps;
};
const std::array<Pace, 3> kPaces{
    {{"200 ms", 200000, 16}, {"20 ms", 20000, 24}, {"back to back", 0, 24}}};

// Servo #3 stepped from `from` on at `pace`. Returns the end.
int64_t stepAt(Ra0Waveform *line, int64_t at, int from, const Pace &pace)
{
    for (int i = 0; i < pace.steps; ++i) {
        const int64_t end = line->send(at, bytes({2, from + i}));
        at = std::max(end, at + pace.period);
    }
    return at;
}

// Where the image keeps servo #3's position: the stores of a knob's steps are
// read there, as they come.
int servo3Register()
{
    static const int reg = registerOf(autoHex(), QStringLiteral("pos")) + 2;
    return reg;
}

// Empty when every position the run stored for servo #3 is 0 (start-up), one
// of `earlier`, and then steps from `from` on, each later than the one
// before; `lost` gets the steps before the first one stored (-1: none was).
// Exact where pulses are not: a servo pulses once a frame, and steps back to
// back come several a frame.
QString storesFault(const Run &run, int from, int steps, const QList<int> &earlier, int *lost)
{
    *lost = -1;
    int last = -1;
    for (const Run::Write &w : run.writes) {
        if (w.reg != servo3Register())
            continue;
        const int step = w.value - from;
        if (last < 0 && (w.value == 0 || earlier.contains(w.value)))
            continue;
        if (step <= last || step >= steps)
            return QStringLiteral("servo #3 stored %1 at %2").arg(w.value).arg(w.cycle);
        if (last < 0)
            *lost = step;
        last = step;
    }
    return {};
}

// The board locked at `from` by a knob turned there; then the program's rate
// changed to `to` and servo #3 stepped from 150 at `pace`, starting a little
// later for each `start` (another place of the frame and of the old rate's
// last byte).
Job afterARateChange(int from, int to, int start, const Pace &pace)
{
    Ra0Waveform first(from);
    const int64_t t = turn(&first, lockFirst(&first, kFrame / 3, 2, 100), 100, 2);
    Ra0Waveform line(to);
    for (const Edge &e : first.edges())
        line.set(e.cycle, e.level);
    const int64_t end = stepAt(&line, t + 50000 + start * 7919, 150, pace);
    return {autoHex(), line, end + 3 * kFrame, {{}, {}, {servo3Register()}}};
}

// Empty when, from `after` on, only servo #3 pulses, each pulse a step from
// `from` (or one of `earlier`), in order, ending on the last of `steps` (if
// `mustFollow`, or any was obeyed); `lost` gets the steps before the first
// obeyed one (-1: none was).
QString stepsFault(const Run &whole, int64_t after, int from, int steps, QList<int> earlier,
                   int *lost, bool mustFollow = true)
{
    // A reset restarts the frame: only what rises from `after` on is judged.
    Run run = whole;
    for (QVector<Edge> &pin : run.pins) {
        pin.erase(pin.begin(), std::find_if(pin.begin(), pin.end(), [&](const Edge &e) {
                      return e.cycle >= after && e.level == 1;
                  }));
    }
    if (const QString f = frameFault(run); !f.isEmpty())
        return f;
    for (int servo = 0; servo < 8; ++servo) {
        if (servo != 2 && !run.pins[servo].isEmpty())
            return QStringLiteral("RB%1 moved").arg(servo);
    }
    *lost = -1;
    int last = -1;
    for (const Pulse &p : run.pulses(2)) {
        if (p.rise < after)
            continue;
        const int64_t step = (p.width - widthFor(from)) / 5;
        const bool before = earlier.contains(int((p.width - widthFor(25)) / 5) + 25);
        if (before && *lost < 0)
            continue;
        if (step < last || step >= steps || (p.width - widthFor(from)) % 5)
            return QStringLiteral("RB2: a pulse of %1 cycles at %2").arg(p.width).arg(p.rise);
        if (*lost < 0)
            *lost = int(step);
        last = int(step);
    }
    if (last != steps - 1 && (mustFollow || last >= 0))
        return QStringLiteral("RB2 does not end on the last step (%1)").arg(last);
    return {};
}

// A run of afterARateChange judged by its pulses, then by its stores; `lost`
// from the stores (-1: no step was stored).
QString afterChangeFault(const Run &run, int steps, bool mustFollow, int *lost)
{
    *lost = -1;
    if (!run.ok)
        return run.error;
    int pulsed = -1;
    const QString fault = stepsFault(run, 0, 150, steps, {100, 101}, &pulsed, mustFollow);
    return fault.isEmpty() ? storesFault(run, 150, steps, {100, 101}, lost) : fault;
}

// The data EEPROM of a board that remembers `bitsPerSecond`, one byte: the
// rate's TMR0 prescaler bits k (a bit lasts 3 << k passes of 35 cycles) in
// the low half, their complement in the high half.
QByteArray rememberedRate(int bitsPerSecond)
{
    const int k = bitsPerSecond == 300 ? 5 : int(std::lround(std::log2(9600.0 / bitsPerSecond)));
    return QByteArray(1, char(k | ((~k & 0x0F) << 4)));
}

// What a board switched on must do: lose at most `maxLost` steps before the
// first obeyed (-1: any number), and end remembering `rate` after `writes`
// EEPROM writes.
struct PowerUp {
    int maxLost;
    int rate;
    int writes;
};

// Runs boards switched on (or reset at resets[i]) with a knob stepped from 150
// at `pace`: from then on nothing moves that no command asked for, the knob
// is followed as want[i] says, and so is the EEPROM. Prints the steps lost
// and the EEPROM writes; returns the faults.
QStringList powerUpFaults(const QVector<Job> &jobs, const QStringList &names, const Pace &pace,
                          const QVector<PowerUp> &want, const QVector<int64_t> &resets = {})
{
    const QVector<Run> runs = simulateAll(jobs);
    QStringList faults, table;
    for (int i = 0; i < runs.size(); ++i) {
        int lost = -1;
        QString fault = runs[i].ok
                            ? stepsFault(runs[i], resets.value(i), 150, pace.steps, {}, &lost)
                            : runs[i].error;
        if (fault.isEmpty() && want[i].maxLost >= 0 && lost > want[i].maxLost)
            fault = QStringLiteral("%1 steps lost").arg(lost);
        if (fault.isEmpty() && (runs[i].eepromWrites != want[i].writes ||
                                runs[i].eeprom.left(1) != rememberedRate(want[i].rate)))
            fault = QStringLiteral("EEPROM %1 after %2 writes")
                        .arg(QString::fromLatin1(runs[i].eeprom.left(1).toHex()))
                        .arg(runs[i].eepromWrites);
        if (!fault.isEmpty())
            faults << names[i] + ": " + fault;
        table << QStringLiteral("%1: %2 lost, %3 EEPROM writes")
                     .arg(names[i])
                     .arg(lost)
                     .arg(runs[i].eepromWrites);
    }
    qInfo("%s", qPrintable(table.join('\n')));
    return faults;
}
} // namespace

class TestFirmwareAuto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (autoHex().isEmpty())
            QSKIP("the build made no image that finds the rate");
        QVERIFY2(registerOf(autoHex(), QStringLiteral("pos")) > 0,
                 "the image's listing gives no address for pos");
    }

    // From an idle line, at each rate with the sender 2 % slow, exact and 2 %
    // fast, starting at three places of the loop and the frame, three commands
    // at a held key's pace (20 bit times apart, 10 ms at least): the first
    // command's channel byte is what the board measures; that command is not
    // obeyed (its position byte has begun before the lock at 4800 and 9600
    // bit/s, and a first "command" after a quiet line may be noise). The
    // second and third are obeyed, exactly, and nothing else ever moves.
    void locksFromAnIdleLine()
    {
        QStringList names;
        QVector<Job> jobs;
        for (const int rate : kRates) {
            for (const double factor : {0.98, 1.0, 1.02}) {
                for (const int64_t start :
                     {int64_t(kFrame / 3), int64_t(kFrame / 2 + 4011), int64_t(kFrame + 7717)}) {
                    Ra0Waveform line(rate, factor);
                    const int64_t gap = std::max<int64_t>(int64_t(20 * line.bitCycles()), 10000);
                    int64_t t = line.send(start, bytes({1, 60})) + gap;
                    t = line.send(t, bytes({2, 170})) + gap;
                    t = line.send(t, bytes({3, 90}));
                    names
                        << QStringLiteral("%1 bit/s x%2 from %3").arg(rate).arg(factor).arg(start);
                    jobs.append({autoHex(), line, t + 3 * kFrame});
                }
            }
        }
        std::array<int, 8> want{};
        want[2] = 170;
        want[3] = 90;
        const QVector<Check> checks(jobs.size(),
                                    [want](const Run &run) { return endsFault(run, {}, want); });
        const QStringList faults = faultsOf(jobs, names, checks);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Once locked, at every rate: each servo exact at both ends and the middle,
    // bursts back to back with the sender 2 % off either way, and broken bytes
    // dropped with the next good command obeyed.
    void lockedRateTable()
    {
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : kRates) {
            for (const int position : {25, 125, 225}) {
                QByteArray all;
                for (const int servo : {3, 0, 7, 5, 1, 6, 2, 4})
                    all += bytes({servo, position});
                Ra0Waveform line(rate);
                const int64_t sent = line.send(lockFirst(&line, kFrame / 3, 3, position), all);
                names << QStringLiteral("%1 bit/s, all at %2").arg(rate).arg(position);
                jobs.append({autoHex(), line, sent + 3 * kFrame});
                std::array<int, 8> want;
                want.fill(position);
                checks.append([want](const Run &run) { return endsFault(run, {}, want); });
            }
            for (const double factor : {0.98, 1.0, 1.02}) {
                Ra0Waveform line(rate, factor);
                const int64_t sent =
                    line.send(lockFirst(&line, kFrame / 2, 0, kRounds[0][0]), burstStream());
                names << QStringLiteral("%1 bit/s burst, sender x%2").arg(rate).arg(factor);
                jobs.append({autoHex(), line, sent + 3 * kFrame});
                checks.append(burstFault);
            }
            // A bad stop bit on a channel byte, a break, a position out of range:
            // dropped, and after a quiet line the next command counts.
            for (const int kind : {0, 1, 2}) {
                Ra0Waveform line(rate);
                int64_t t = line.send(lockFirst(&line, kFrame / 2, 4, 90), bytes({4, 90}));
                t += int64_t(20 * line.bitCycles());
                if (kind == 0) {
                    t = line.sendBadStop(t, 2) + int64_t(line.bitCycles());
                    t = line.send(t, bytes({60}));
                } else if (kind == 1) {
                    t = line.send(t, bytes({3}));
                    line.set(t, 1);
                    line.set(t + 100000, 0);
                    t = line.send(t + 100000 + int64_t(2 * line.bitCycles()), bytes({150}));
                } else {
                    t = line.send(t, bytes({5, 240, 130}));
                }
                t = line.send(t + int64_t(24 * line.bitCycles()), bytes({6, 205}));
                names << QStringLiteral("%1 bit/s, broken bytes (%2)").arg(rate).arg(kind);
                jobs.append({autoHex(), line, t + 3 * kFrame});
                std::array<int, 8> want{};
                want[4] = 90;
                want[6] = 205;
                checks.append([want](const Run &run) { return endsFault(run, {}, want); });
            }
        }
        const QStringList faults = faultsOf(jobs, names, checks);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Locked, a position counts only when its start bit begins within a bit
    // time of its channel byte's stop bit, as in the fixed images: at every
    // rate, the sender 2 % off either way. At 9600 bit/s the wait ends when
    // the jobs see TMR0's overflow, up to a few passes late: a pause of 3 or
    // 5 bit times may still count there.
    void positionRightAfterItsChannel()
    {
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : kRates) {
            for (const Gap &g : kGaps) {
                for (const double factor : {0.98, 1.02}) {
                    Ra0Waveform line(rate, factor);
                    const int64_t sent = sendPaused(&line, lockFirst(&line, kFrame / 2, 3, 60), g);
                    names << pausedName(rate, factor, g);
                    jobs.append({autoHex(), line, sent + 3 * kFrame});
                    std::array<int, 8> after{};
                    after[3] = 60;
                    after[kPausedServo] = g.bits < 1 ? kPausedPosition : 0;
                    std::array<int, 8> either = after;
                    if (rate == 9600 && g.bits > 1 && g.bits < 10)
                        either[kPausedServo] = kPausedPosition;
                    checks.append([after, either](const Run &run) {
                        const QString fault = endsFault(run, {}, after);
                        return fault.isEmpty() || endsFault(run, {}, either).isEmpty() ? QString()
                                                                                       : fault;
                    });
                }
            }
        }
        const QStringList faults = faultsOf(jobs, names, checks);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The program's rate changed in its dialog, then a knob turned at each
    // pace, from four places of the old rate's last byte and of the frame:
    // servo #3 is stepped from 150 at the new rate. Nothing moves that no
    // command asked for, and no servo but #3 ever pulses. A step every 200
    // ms: at most 3 steps lost. Every 20 ms: the same, but up to 4 from 300
    // into 2400 bit/s (the old receiver's second error takes a whole 33 ms
    // byte: a channel byte 2 at 2400 has a high run of six bits, longer than
    // half a bit at 300, which passes its start bit's check). Back to back,
    // where the line is never quiet: at most 3 into a slower rate; into a
    // faster one more (the old receiver needs two errors, and the
    // measurement starts inside a command), at most 12. Steps lost are
    // counted from the stores into servo #3's position, not from its pulses
    // (back to back, several steps come in a frame). Printed: the most steps
    // lost for each pair (-1: never relocked at one of the places at least).
    void relocksAfterAChangeOfRate_data()
    {
        QTest::addColumn<int>("pace");
        for (int i = 0; i < int(kPaces.size()); ++i)
            QTest::newRow(kPaces[i].name) << i;
    }
    void relocksAfterAChangeOfRate()
    {
        constexpr int kStarts = 4;
        QFETCH(int, pace);
        const Pace &at = kPaces[pace];
        QStringList names;
        QVector<Job> jobs;
        QVector<std::pair<int, int>> pairs;
        for (const int from : kRates) {
            for (const int to : kRates) {
                for (int i = 0; i < kStarts && from != to; ++i) {
                    names << QStringLiteral("%1 to %2 bit/s, start %3").arg(from).arg(to).arg(i);
                    pairs.append({from, to});
                    jobs.append(afterARateChange(from, to, i, at));
                }
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        QStringList faults;
        QMap<std::pair<int, int>, int> worst;
        for (int i = 0; i < runs.size(); ++i) {
            int lost = -1;
            QString fault = afterChangeFault(runs[i], at.steps, at.period > 0, &lost);
            const auto [from, to] = pairs[i];
            const bool slowSecondError = from == 300 && to == 2400 && &at == &kPaces[1];
            const int maxLost = at.period == 0 && to > from ? 12 : slowSecondError ? 4 : 3;
            if (fault.isEmpty() && (lost < 0 || lost > maxLost))
                fault = lost < 0
                            ? QStringLiteral("never relocked")
                            : QStringLiteral("%1 steps lost, at most %2").arg(lost).arg(maxLost);
            if (!fault.isEmpty())
                faults << names[i] + ": " + fault;
            const auto seen = worst.constFind(pairs[i]);
            worst[pairs[i]] = seen == worst.cend()    ? lost
                              : lost < 0 || *seen < 0 ? -1
                                                      : std::max(*seen, lost);
        }
        QStringList table;
        for (auto it = worst.cbegin(); it != worst.cend(); ++it)
            table << QStringLiteral("%1 to %2 bit/s: %3")
                         .arg(it.key().first)
                         .arg(it.key().second)
                         .arg(*it);
        qInfo("%s, most steps lost (-1: never relocked): %s", at.name,
              qPrintable(table.join(", ")));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A knob held at the new rate right after a change, the commands back to
    // back, starting at many places of the old rate's bytes and of the frame:
    // the old rate's receiver must not frame them as a command. Before the
    // stop bit's check took the reads before its sample, a stream at 4800
    // bit/s moved servo #1 at a board locked at 300, and one at 9600 servo #7
    // at 2400. Printed: how many runs relocked within the steps (from the
    // stores into servo #3's position), and those that did not.
    void wrongRateStreamMovesNothing()
    {
        constexpr int kStarts = 12;
        const Pace &held = kPaces[2];
        QStringList names;
        QVector<Job> jobs;
        for (const int from : kRates) {
            for (const int to : kRates) {
                for (int i = 0; i < kStarts && from != to; ++i) {
                    names << QStringLiteral("%1 to %2 bit/s, start %3").arg(from).arg(to).arg(i);
                    jobs.append(afterARateChange(from, to, i, held));
                }
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        QStringList faults;
        int relocked = 0;
        QStringList never;
        for (int i = 0; i < runs.size(); ++i) {
            int lost = -1;
            const QString fault = afterChangeFault(runs[i], held.steps, false, &lost);
            if (!fault.isEmpty())
                faults << names[i] + ": " + fault;
            relocked += lost >= 0;
            if (lost < 0)
                never << names[i];
        }
        qInfo("relocked in %d of %d runs; not: %s", relocked, int(runs.size()),
              qPrintable(never.join(", ")));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // From an idle line at 4800 and 9600 bit/s, a step every 200 ms (ten
    // frames: each step at the same place of the frame), from many places of
    // the frame: the first command is measured, the second and third are
    // obeyed, at every place (an event pass as the start edge is seen once
    // made the count a pass short at 9600 bit/s). Printed: the places where
    // the lock failed, and their slot.
    void locksAtEveryPhase()
    {
        constexpr int kPhases = 400;
        QVector<Job> jobs;
        QList<int64_t> phases;
        for (const int rate : {4800, 9600}) {
            for (int i = 0; i < kPhases; ++i) {
                const int64_t phase = (i * kFrame) / kPhases + (i * 37) % 167;
                Ra0Waveform line(rate);
                line.send(kFrame + phase, bytes({1, 60}));
                line.send(kFrame + phase + 200000, bytes({2, 170}));
                const int64_t t = line.send(kFrame + phase + 400000, bytes({3, 90}));
                phases << phase;
                jobs.append({autoHex(), line, t + 3 * kFrame});
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        QStringList faults;
        std::array<int, 2> failed{};
        for (int i = 0; i < runs.size(); ++i) {
            const int rate = i < kPhases ? 4800 : 9600;
            std::array<int, 8> want{};
            want[2] = 170;
            want[3] = 90;
            const QString fault = runs[i].ok ? endsFault(runs[i], {}, want) : runs[i].error;
            // Where the lock fails, a step at the same place of the frame fails
            // again: the third command may be lost too. Nothing else may go wrong.
            std::array<int, 8> lost = want;
            lost[2] = runs[i].ok && !runs[i].pins[2].isEmpty() ? want[2] : 0;
            lost[3] = runs[i].ok && !runs[i].pins[3].isEmpty() ? want[3] : 0;
            if (!runs[i].ok || (!fault.isEmpty() && !endsFault(runs[i], {}, lost).isEmpty()))
                QFAIL(qPrintable(
                    QStringLiteral("%1 bit/s, phase %2: %3").arg(rate).arg(phases[i]).arg(fault)));
            if (!fault.isEmpty()) {
                ++failed[i / kPhases];
                faults << QStringLiteral("%1 bit/s, phase %2 (slot %3): %4")
                              .arg(rate)
                              .arg(phases[i])
                              .arg(phases[i] / kSlot)
                              .arg(fault);
            }
        }
        qInfo("lock failures at %d phases: 4800 bit/s %d, 9600 bit/s %d\n%s", kPhases, failed[0],
              failed[1], qPrintable(faults.join('\n')));
        QCOMPARE(failed, (std::array<int, 2>{}));
    }

    // A new board locks to a rate, obeys commands and so remembers the rate;
    // it is reset (switched off and on), and a knob is stepped every 200 ms at
    // the same rate or another. At the same rate the first step after the
    // reset is obeyed and nothing more is written; at another the board
    // measures again and writes the new rate once, losing at most 3 steps.
    // Nothing moves that no command asked for. Printed: steps lost, and the
    // EEPROM writes.
    void startsAtItsRateAfterAReset()
    {
        const Pace pace{"200 ms", 200000, 14};
        QStringList names;
        QVector<Job> jobs;
        QVector<int64_t> resets;
        QVector<PowerUp> want;
        for (const int from : kRates) {
            for (const int to : kRates) {
                Ra0Waveform first(from);
                int64_t t = turn(&first, lockFirst(&first, kFrame / 3, 2, 100), 100, 2);
                Ra0Waveform line(to);
                for (const Edge &e : first.edges())
                    line.set(e.cycle, e.level);
                const int64_t reset = t + 30000 + (from * 7 + to) % 20000;
                t = stepAt(&line, reset + 100000, 150, pace);
                names << QStringLiteral("%1 then reset, %2 bit/s").arg(from).arg(to);
                resets << reset;
                jobs.append({autoHex(), line, t + 3 * kFrame, Chip{{}, {reset}}});
                want.append({from == to ? 0 : 3, to, from == to ? 1 : 2});
            }
        }
        const QStringList faults = powerUpFaults(jobs, names, pace, want, resets);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A new chip (EEPROM erased), one cleared, one with a byte that names no
    // rate, and a remembered rate whose check fails (a write cut short): each
    // measures as after power-up, at every rate, a step every 200 ms: the
    // first step is lost, and the rate is written once. Printed: steps lost
    // before the first obeyed.
    void powerUpWithoutARate()
    {
        const Pace pace{"200 ms", 200000, 5};
        QVector<Job> jobs;
        QStringList names;
        QByteArray torn = rememberedRate(1200);
        torn[0] = char(torn[0] ^ 0x10);
        QVector<PowerUp> want;
        for (const QByteArray &eeprom :
             {QByteArray(), QByteArray(64, '\0'), QByteArray(1, 0x5A), torn}) {
            for (const int rate : kRates) {
                Ra0Waveform line(rate);
                const int64_t t = stepAt(&line, kFrame / 2, 150, pace);
                names
                    << QStringLiteral("%1 bit/s, EEPROM %2").arg(rate).arg(eeprom.toHex().left(4));
                jobs.append({autoHex(), line, t + 3 * kFrame, Chip{eeprom, {}}});
                want.append({1, rate, 1});
            }
        }
        const QStringList faults = powerUpFaults(jobs, names, pace, want);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A board that remembers a rate is switched on, and a knob is stepped
    // every 200 ms from 10 ms on, at that rate or another (the rate changed
    // while it was off). At its rate the first step is obeyed; at another,
    // nothing moves that no command asked for, and it follows the knob after
    // at most 3 steps. The new rate is written once; the same, never.
    // Printed: steps lost.
    void startsAtARememberedRate()
    {
        const Pace pace{"200 ms", 200000, 14};
        QStringList names;
        QVector<Job> jobs;
        QVector<PowerUp> want;
        for (const int remembered : kRates) {
            for (const int rate : kRates) {
                Ra0Waveform line(rate);
                const int64_t t = stepAt(&line, kFrame / 2, 150, pace);
                names << QStringLiteral("%1 remembered, %2 bit/s").arg(remembered).arg(rate);
                want.append({remembered == rate ? 0 : 3, rate, remembered == rate ? 0 : 1});
                jobs.append(
                    {autoHex(), line, t + 3 * kFrame, Chip{rememberedRate(remembered), {}}});
            }
        }
        const QStringList faults = powerUpFaults(jobs, names, pace, want);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Locked by a measured channel byte and so on probation, the board sees
    // two errors where its position should be, then a quiet line and a
    // channel byte 0 with its position: the first error is the one the
    // measured command may make, the second makes it measure again, and servo
    // #1 stays still. Errors used to go uncounted while the measured position
    // was awaited (servo #1 moved at 300 and 2400 bit/s), and noise that got a
    // lock could end probation this way.
    void probationCountsEveryError()
    {
        QVector<Job> jobs;
        QStringList names;
        for (const int rate : kRates) {
            Ra0Waveform line(rate);
            const int64_t bit = int64_t(line.bitCycles());
            // A break where the position should start, then a glitch: a
            // framing error and a false start bit while it is awaited. The
            // glitch is shorter than a pass, so no two reads see it: at 2/5
            // of a bit, 9600 bit/s took it for a start bit at some phases of
            // the reads.
            const int64_t t0 = line.send(kFrame, bytes({2})) + bit;
            line.set(t0, 1);
            line.set(t0 + 21 * bit / 2, 0);
            line.set(t0 + 11 * bit, 1);
            line.set(t0 + 11 * bit + 3 * bit / 10, 0);
            const int64_t t = line.send(t0 + 42 * bit, bytes({0, 128}));
            names << QStringLiteral("%1 bit/s").arg(rate);
            jobs.append({autoHex(), line, t + 3 * kFrame});
        }
        const QStringList faults = faultsOf(
            jobs, names,
            QVector<Check>(jobs.size(), [](const Run &run) { return endsFault(run, {}, {}); }));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Powered up in the middle of a burst, at every rate, cut at many places:
    // no servo ever takes a position the burst did not give it (the board
    // measures only after a quiet line; a position byte of 127 is 7 bits of
    // low line, enough at 1200 and 300 bit/s, and then it may lock to a wrong
    // rate, which its errors undo). After the burst the last round goes out
    // twice more, a command a key press: every servo ends on it.
    void joinsAStreamMidway()
    {
        constexpr int kCuts = 12;
        QList<int> rates;
        QVector<Job> jobs;
        for (const int rate : kRates) {
            std::mt19937 random(rate);
            for (int cut = 0; cut < kCuts; ++cut) {
                Ra0Waveform whole(rate);
                whole.send(0, burstStream() + burstStream());
                const int64_t offset = std::uniform_int_distribution<int64_t>(
                    1, int64_t(40 * whole.bitCycles()))(random);
                // The line as the board finds it at power-up: at the level the
                // burst had there, not idle.
                Ra0Waveform line(rate);
                for (const Edge &e : whole.edges())
                    line.set(std::max<int64_t>(1, e.cycle - offset), e.level);
                // Then the last round twice more, one command a key press.
                int64_t t = whole.edges().last().cycle - offset;
                for (int again = 0; again < 2; ++again) {
                    for (int servo = 0; servo < 8; ++servo)
                        t = line.send(t + 10000, bytes({servo, kRounds[2][servo]}));
                }
                rates << rate;
                jobs.append({autoHex(), line, t + 3 * kFrame});
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        for (int i = 0; i < runs.size(); ++i) {
            QVERIFY2(runs[i].ok, qPrintable(runs[i].error));
            const QString fault = burstFault(runs[i]);
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1 bit/s, cut %2: %3")
                                                     .arg(rates[i])
                                                     .arg(i % kCuts)
                                                     .arg(fault)));
        }
    }

    // A dead line, from power-up or (locked) after a knob was turned at 1200
    // bit/s: two seconds of noise, then the program at 1200 bit/s turning a
    // knob. For every seed no servo moves during the noise (a locked one holds
    // its position), the knob's servo alone ends where it was turned, and the
    // EEPROM was written once, with 1200 bit/s. A locked board that loses its
    // rate to the noise measures at once, as after a change of rate: the
    // noise gets one lock that way, on probation. Printed: how
    // many commands the board lost after the noise (2 or more: the noise had
    // locked it to a wrong rate, or left it measuring from a wrong edge).
    // Drifting hum (seed 5) used to lock the board at 300 bit/s, where edges
    // are not judged; the byte then waited out, never sampled, read as a
    // channel byte 0 and the hum's next byte moved servo #1.
    void noiseOnADeadLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("locked");
        const std::array<const char *, 5> kinds{"fast toggling", "slow toggling", "50 Hz hum",
                                                "drifting hum", "hum pairs"};
        for (const bool locked : {false, true}) {
            for (int kind = 0; kind < int(kinds.size()); ++kind)
                QTest::addRow("%s%s", locked ? "locked, " : "", kinds[size_t(kind)])
                    << kind << locked;
        }
    }
    void noiseOnADeadLine()
    {
        QFETCH(int, kind);
        QFETCH(bool, locked);
        constexpr int kSeeds = 48, kSteps = 8;
        constexpr int64_t kNoise = 2000000;
        QVector<Job> jobs;
        int64_t noiseStart = kFrame / 2;
        for (int seed = 1; seed <= kSeeds; ++seed) {
            Ra0Waveform line(1200);
            if (locked)
                noiseStart = turn(&line, lockFirst(&line, kFrame / 3, 2, 100), 100, 2);
            addNoise(&line, Noise(kind), seed, noiseStart, noiseStart + kNoise);
            const int64_t t = turn(&line, noiseStart + kNoise + 50000, 150, kSteps);
            jobs.append({autoHex(), line, t + 3 * kFrame});
        }
        const int64_t noiseEnd = noiseStart + kNoise;
        const QVector<Run> runs = simulateAll(jobs);
        // Per seed: how many commands were lost after the noise, or why it went wrong.
        QMap<QString, int> outcomes;
        int wrong = 0, stored = 0;
        for (int i = 0; i < runs.size(); ++i) {
            QString outcome;
            const QVector<Pulse> pulses = runs[i].ok ? runs[i].pulses(2) : QVector<Pulse>{};
            if (!runs[i].ok)
                outcome = runs[i].error;
            else if (!frameFault(runs[i]).isEmpty())
                outcome = frameFault(runs[i]);
            for (int servo = 0; servo < 8 && outcome.isEmpty(); ++servo) {
                if (servo != 2 && !runs[i].pins[servo].isEmpty())
                    outcome = "a servo moved that no command addressed";
            }
            // Before the first step after the noise, a locked board's servo
            // #3 holds the knob's last position (the one before, a frame).
            int first = -1;
            for (const Pulse &p : pulses) {
                const bool step = p.rise >= noiseEnd && p.width >= widthFor(150) &&
                                  p.width < widthFor(150 + kSteps);
                const bool held = locked && first < 0 &&
                                  (p.width == widthFor(101) ||
                                   (p.rise < noiseStart + kFrame && p.width == widthFor(100)));
                if (outcome.isEmpty() && !step && !held)
                    outcome = "RB2 moved by the noise";
                if (step && first < 0)
                    first = int((p.width - widthFor(150)) / 5);
            }
            if (outcome.isEmpty() && first < 0)
                outcome = "never obeyed";
            else if (outcome.isEmpty() && pulses.last().width != widthFor(149 + kSteps))
                outcome = "RB2 does not end on the last step";
            else if (outcome.isEmpty() &&
                     (runs[i].eeprom.left(1) != rememberedRate(1200) || runs[i].eepromWrites != 1))
                outcome = QStringLiteral("EEPROM %1 after %2 writes")
                              .arg(QString::fromLatin1(runs[i].eeprom.left(1).toHex()))
                              .arg(runs[i].eepromWrites);
            // Slow toggling is random bytes at about 1200 bit/s: at that rate
            // it can make a whole command now and then, as for the fixed
            // images, which may store one such in 24 runs at 1200 bit/s.
            if (locked && Noise(kind) == Noise::Slow &&
                outcome == "a servo moved that no command addressed") {
                outcome = "another servo stored from the noise";
                ++stored;
            } else {
                wrong += !outcome.isEmpty();
            }
            if (outcome.isEmpty())
                outcome = QStringLiteral("%1 lost").arg(first);
            ++outcomes[outcome];
        }
        QStringList counts;
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
            counts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        qInfo("%s, %d seeds: %s", QTest::currentDataTag(), kSeeds, qPrintable(counts.join(", ")));
        QCOMPARE(wrong, 0);
        QVERIFY2(stored <= kSeeds / 24, qPrintable(QStringLiteral("%1 stored").arg(stored)));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareAuto)
#include "tst_firmware_auto.moc"
