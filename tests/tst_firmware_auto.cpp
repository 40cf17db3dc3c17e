// SPDX-License-Identifier: MIT
// The image that finds the rate from the line, in gpsim: it locks from an
// idle line at every rate, follows a change of rate, and never moves a servo
// on a line it cannot lock to.
#include "firmwarechecks.h"
#include "picsim.h"

#include <QMap>
#include <QTest>

#include <algorithm>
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
} // namespace

class TestFirmwareAuto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (autoHex().isEmpty())
            QSKIP("the build made no image that finds the rate");
    }

    // From an idle line, at each rate with the sender 2 % slow, exact and 2 %
    // fast, starting at three places of the loop and the frame, three commands
    // at a held key's pace (20 bit times apart, 10 ms at least): the first
    // command's channel byte is what the board
    // measures; that command is not obeyed (its position byte has begun before
    // the lock at 4800 and 9600 bit/s, and a first "command" after a quiet line
    // may be noise). The second is obeyed unless the board was preparing a
    // servo's pulse as the channel byte ended, so that the lock came too late
    // (at 2400 and 9600 bit/s; printed: how often); the third always, exactly,
    // and nothing else ever moves.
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
        const QVector<Run> runs = simulateAll(jobs);
        QStringList faults;
        QMap<int, int> second;
        for (int i = 0; i < runs.size(); ++i) {
            std::array<int, 8> want{};
            want[3] = 90;
            if (runs[i].ok && !runs[i].pins[2].isEmpty()) {
                want[2] = 170;
                ++second[kRates[i / 9]];
            }
            const QString fault = runs[i].ok ? endsFault(runs[i], {}, want) : runs[i].error;
            if (!fault.isEmpty())
                faults << names[i] + ": " + fault;
        }
        for (const int rate : kRates)
            qInfo("%d bit/s: the second command obeyed in %d of 9 runs, the third in all", rate,
                  second[rate]);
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
                t = line.send(t + int64_t(14 * line.bitCycles()), bytes({6, 205}));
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

    // The program's rate changed in its dialog, then a knob turned: servo #3 is
    // stepped from 150 at the new rate. The board relocks; until then nothing
    // moves, and no servo but #3 ever pulses. Printed: the commands at the new
    // rate lost before one is obeyed.
    void followsAChangeOfRate()
    {
        constexpr int kSteps = 24;
        QStringList names;
        QVector<Job> jobs;
        for (const int from : kRates) {
            for (const int to : kRates) {
                if (from == to)
                    continue;
                Ra0Waveform first(from);
                int64_t t = turn(&first, lockFirst(&first, kFrame / 3, 2, 100), 100, 2);
                Ra0Waveform line(to);
                for (const Edge &e : first.edges())
                    line.set(e.cycle, e.level);
                t = turn(&line, t + 50000, 150, kSteps);
                names << QStringLiteral("%1 to %2 bit/s").arg(from).arg(to);
                jobs.append({autoHex(), line, t + 3 * kFrame});
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        QStringList faults;
        for (int i = 0; i < runs.size(); ++i) {
            if (!runs[i].ok) {
                faults << names[i] + ": " + runs[i].error;
                continue;
            }
            std::array<int, 8> silent{};
            silent[2] = 1;
            int firstObeyed = -1;
            QString fault = frameFault(runs[i]);
            for (int servo = 0; servo < 8 && fault.isEmpty(); ++servo) {
                if (servo != 2 && !runs[i].pins[servo].isEmpty())
                    fault = QStringLiteral("RB%1 moved").arg(servo);
            }
            const QVector<Pulse> pulses = runs[i].pulses(2);
            for (const Pulse &p : pulses) {
                const int step = int((p.width - widthFor(150)) / 5);
                if (p.width == widthFor(100) || p.width == widthFor(101))
                    continue;
                if (step < 0 || step >= kSteps || (p.width - widthFor(150)) % 5) {
                    fault = QStringLiteral("RB2: a pulse of %1 cycles").arg(p.width);
                    break;
                }
                if (firstObeyed < 0)
                    firstObeyed = step;
            }
            if (fault.isEmpty() &&
                (pulses.isEmpty() || pulses.last().width != widthFor(149 + kSteps)))
                fault = "RB2 does not end on the last step";
            if (!fault.isEmpty())
                faults << names[i] + ": " + fault;
            else
                qInfo("%s: %d commands lost before the first obeyed", qPrintable(names[i]),
                      firstObeyed);
        }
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

    // A dead line, from power-up: two seconds of noise, then the program at
    // 1200 bit/s turning a knob. For every seed no servo moves during the
    // noise, and the knob's servo alone ends where it was turned. Printed: how
    // many commands the board lost after the noise (2 or more: the noise had
    // locked it to a wrong rate, or left it measuring from a wrong edge).
    void noiseOnADeadLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("fast toggling") << int(Noise::Fast);
        QTest::newRow("slow toggling") << int(Noise::Slow);
        QTest::newRow("50 Hz hum") << int(Noise::Hum);
    }
    void noiseOnADeadLine()
    {
        QFETCH(int, kind);
        constexpr int kSeeds = 48, kSteps = 8;
        constexpr int64_t kNoise = 2000000;
        QVector<Job> jobs;
        for (int seed = 1; seed <= kSeeds; ++seed) {
            Ra0Waveform line(1200);
            addNoise(&line, Noise(kind), seed, kFrame / 2, kFrame / 2 + kNoise);
            const int64_t t = turn(&line, kFrame / 2 + kNoise + 50000, 150, kSteps);
            jobs.append({autoHex(), line, t + 3 * kFrame});
        }
        const QVector<Run> runs = simulateAll(jobs);
        // Per seed: how many commands were lost after the noise, or why it went wrong.
        QMap<QString, int> outcomes;
        int wrong = 0;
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
            for (const Pulse &p : pulses) {
                if (outcome.isEmpty() && (p.rise < kFrame / 2 + kNoise || p.width < widthFor(150) ||
                                          p.width >= widthFor(150 + kSteps)))
                    outcome = "RB2 moved by the noise";
            }
            if (outcome.isEmpty() && pulses.isEmpty())
                outcome = "never obeyed";
            else if (outcome.isEmpty() && pulses.last().width != widthFor(149 + kSteps))
                outcome = "RB2 does not end on the last step";
            wrong += !outcome.isEmpty();
            if (outcome.isEmpty())
                outcome = QStringLiteral("%1 lost").arg((pulses.first().width - widthFor(150)) / 5);
            ++outcomes[outcome];
        }
        QStringList counts;
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
            counts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        qInfo("%s, %d seeds: %s", QTest::currentDataTag(), kSeeds, qPrintable(counts.join(", ")));
        QCOMPARE(wrong, 0);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareAuto)
#include "tst_firmware_auto.moc"
