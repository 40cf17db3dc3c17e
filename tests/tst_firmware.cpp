// SPDX-License-Identifier: MIT
// The board's firmware as the build assembles it, run in gpsim: bytes go in on
// RA0 as the line carries them, pulses come out on RB0-RB7, measured to the cycle.
#include "picsim.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace picsim;

namespace
{
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

std::array<int, 8> allAt(int position)
{
    std::array<int, 8> all;
    all.fill(position);
    return all;
}

// Empty when the frame holds and every servo's pulses are `before` (0: none)
// until they turn `after` (0: no pulse at all) and stay there; else what is wrong.
QString endsFault(const Run &run, const std::array<int, 8> &before, const std::array<int, 8> &after)
{
    if (const QString f = frameFault(run); !f.isEmpty())
        return f;
    for (int servo = 0; servo < 8; ++servo) {
        const QVector<Pulse> pulses = run.pulses(servo);
        if (after[servo] == 0) {
            if (!run.pins[servo].isEmpty())
                return QStringLiteral("RB%1 moved").arg(servo);
            continue;
        }
        if (pulses.isEmpty())
            return QStringLiteral("RB%1 never pulsed").arg(servo);
        bool turned = before[servo] == 0;
        for (const Pulse &p : pulses) {
            if (!turned && p.width == widthFor(before[servo]))
                continue;
            turned = true;
            if (p.width != widthFor(after[servo]))
                return QStringLiteral("RB%1: a pulse of %2 cycles").arg(servo).arg(p.width);
        }
        if (pulses.last().width != widthFor(after[servo]))
            return QStringLiteral("RB%1 never turned to %2").arg(servo).arg(after[servo]);
    }
    return {};
}

// Three rounds over all eight servos; the last has bit patterns that catch a
// slipped sample: 0xAA, 0x55, 0x80, 0x7F.
const std::array<std::array<int, 8>, 3> kRounds{{{{130, 47, 211, 88, 164, 29, 199, 73}},
                                                 {{66, 189, 102, 221, 35, 140, 57, 176}},
                                                 {{225, 25, 170, 85, 128, 127, 200, 100}}}};

QByteArray burstStream()
{
    QByteArray stream;
    for (const auto &round : kRounds) {
        for (int servo = 0; servo < 8; ++servo)
            stream += bytes({servo, round[servo]});
    }
    return stream;
}

// Empty when every pulse of the burst run is one of the rounds' widths and
// each servo ends on the last round.
QString burstFault(const Run &run)
{
    if (const QString f = frameFault(run); !f.isEmpty())
        return f;
    for (int servo = 0; servo < 8; ++servo) {
        const QVector<Pulse> pulses = run.pulses(servo);
        if (pulses.isEmpty())
            return QStringLiteral("RB%1 never pulsed").arg(servo);
        for (const Pulse &p : pulses) {
            if (std::none_of(kRounds.begin(), kRounds.end(),
                             [&](const auto &r) { return p.width == widthFor(r[servo]); }))
                return QStringLiteral("RB%1: a pulse of %2 cycles").arg(servo).arg(p.width);
        }
        if (pulses.last().width != widthFor(kRounds[2][servo]))
            return QStringLiteral("RB%1 ends at %2 cycles").arg(servo).arg(pulses.last().width);
    }
    return {};
}

} // namespace

class TestFirmware : public QObject
{
    Q_OBJECT

private slots:
    void eachServoOnItsOwnPin_data()
    {
        QTest::addColumn<int>("servo");
        QTest::addColumn<int>("position");
        for (int servo = 0; servo < 8; ++servo) {
            for (const int position : {25, 125, 200, 225})
                QTest::addRow("RB%d at %d", servo, position) << servo << position;
        }
    }
    void eachServoOnItsOwnPin()
    {
        QFETCH(int, servo);
        QFETCH(int, position);
        Line line(1200);
        const int64_t sent = line.send(3 * kFrame, bytes({servo, position}));
        const Run run = simulate(hexFor(1200), line, sent + 4 * kFrame);
        QVERIFY2(run.ok, qPrintable(run.error));
        for (int pin = 0; pin < 8; ++pin) {
            if (pin != servo)
                QVERIFY2(run.pins[pin].isEmpty(),
                         qPrintable(QStringLiteral("RB%1 moved").arg(pin)));
        }
        // Nothing before the position byte's last data bit, then a pulse in every frame.
        const int64_t bit = 1000000 / 1200;
        QVERIFY(!run.pins[servo].isEmpty());
        QVERIFY(run.pins[servo].first().cycle > sent - 2 * bit);
        const QVector<Pulse> pulses = run.pulses(servo);
        QVERIFY(pulses.size() >= 3);
        QVERIFY(pulses.first().rise - sent <= kFrame + kSlot);
        for (const Pulse &p : pulses)
            QCOMPARE(p.width, widthFor(position));
        QVERIFY2(frameFault(run).isEmpty(), qPrintable(frameFault(run)));
    }

    // Every image has the watchdog on in its configuration word (word 0x2007,
    // at byte address 0x400E in the .hex; WDTE is bit 2). That every path of the
    // loop clears it, every run here shows: gpsim stops at a watchdog reset.
    void watchdogOnInEveryImage()
    {
        QStringList images;
        for (const int rate : builtRates())
            images << hexFor(rate);
        if (!autoHex().isEmpty())
            images << autoHex();
        for (const QString &image : images) {
            QFile hex(image);
            QVERIFY(hex.open(QIODevice::ReadOnly | QIODevice::Text));
            int config = -1, upper = 0;
            while (!hex.atEnd()) {
                const QByteArray line = hex.readLine().trimmed();
                if (!line.startsWith(':') || line.size() < 11)
                    continue;
                const QByteArray data = QByteArray::fromHex(line.mid(1));
                const int count = uint8_t(data[0]);
                const int address = upper + (uint8_t(data[1]) << 8 | uint8_t(data[2]));
                if (data[3] == 4)
                    upper = (uint8_t(data[4]) << 8 | uint8_t(data[5])) << 16;
                else if (data[3] == 0 && address <= 0x400E && 0x400E + 1 < address + count)
                    config = uint8_t(data[4 + 0x400E - address]) |
                             uint8_t(data[5 + 0x400E - address]) << 8;
            }
            QVERIFY2(config >= 0, qPrintable(image + ": no configuration word"));
            QVERIFY2(config & 0x4, qPrintable(image + ": watchdog off"));
        }
    }

    void silentWithoutCommands()
    {
        Line line(1200);
        const Run run = simulate(hexFor(1200), line, 10 * kFrame);
        QVERIFY2(run.ok, qPrintable(run.error));
        for (int pin = 0; pin < 8; ++pin)
            QVERIFY(run.pins[pin].isEmpty());
    }

    // All eight at once keep the frame; a new command shows from the next frame on.
    void framesAndANewCommand()
    {
        const std::array<int, 8> first{25, 60, 95, 125, 150, 175, 200, 225};
        Line line(1200);
        QByteArray all;
        for (int servo = 0; servo < 8; ++servo)
            all += bytes({servo, first[servo]});
        const int64_t change = line.send(kFrame, all) + 5 * kFrame;
        const int64_t changed = line.send(change, bytes({3, 40}));
        const Run run = simulate(hexFor(1200), line, changed + 5 * kFrame);
        QVERIFY2(run.ok, qPrintable(run.error));
        QVERIFY2(frameFault(run).isEmpty(), qPrintable(frameFault(run)));
        for (int servo = 0; servo < 8; ++servo) {
            const QVector<Pulse> pulses = run.pulses(servo);
            QVERIFY(pulses.size() >= 9);
            for (const Pulse &p : pulses) {
                if (servo != 3 || p.rise < change)
                    QCOMPARE(p.width, widthFor(first[servo]));
                else if (p.rise > changed + kFrame + kSlot)
                    QCOMPARE(p.width, widthFor(40));
                else
                    QVERIFY(p.width == widthFor(first[servo]) || p.width == widthFor(40));
            }
        }
        QVERIFY(run.pulses(3).last().width == widthFor(40));
    }

    // Every rate the build makes: each servo exact at both ends and the middle,
    // and commands back to back for all eight in turn, three rounds, with the
    // sender's clock 2 % off either way. Each case is its own gpsim run, run
    // side by side.
    void rateTable()
    {
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : builtRates()) {
            for (const int position : {25, 125, 225}) {
                QByteArray all;
                for (const int servo : {3, 0, 7, 5, 1, 6, 2, 4})
                    all += bytes({servo, position});
                Line line(rate);
                const int64_t sent = line.send(kFrame / 3, all);
                names << QStringLiteral("%1 bit/s, all at %2").arg(rate).arg(position);
                jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                checks.append([position](const Run &run) {
                    return endsFault(run, std::array<int, 8>{}, allAt(position));
                });
            }
            for (const double factor : {0.98, 1.0, 1.02}) {
                Line line(rate, factor);
                const int64_t sent = line.send(kFrame / 2, burstStream());
                names << QStringLiteral("%1 bit/s burst, sender x%2").arg(rate).arg(factor);
                jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                checks.append(burstFault);
            }
        }
        const QStringList faults = faultsOf(jobs, names, checks);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // How far the sender's rate may be off before a burst goes wrong, at each
    // rate, in steps of 0.5 %. The board's resonator adds up to 0.5 % to the
    // PC's 2 %, so 2.5 % either way must hold, at 8 start phases (the burst
    // starting 11 cycles later each time, across a pass of the loop); the rest
    // is printed as the margin. QUORVANE_MARGIN_PHASES=8 scans at all 8 phases
    // (slow; 1 by default).
    void receiveMargin()
    {
        constexpr int kSteps = 16; // up to 8 %
        constexpr int kHold = 5;   // 2.5 %
        constexpr int kPhases = 8;
        const int scanPhases =
            std::clamp(qEnvironmentVariableIntValue("QUORVANE_MARGIN_PHASES"), 1, kPhases);
        struct Case {
            int rate;
            int step; // signed, in 0.5 % of the sender's rate
        };
        QVector<Case> cases;
        QVector<Job> jobs;
        for (const int rate : builtRates()) {
            for (int step = -kSteps; step <= kSteps; ++step) {
                const int phases = std::abs(step) == kHold ? kPhases : scanPhases;
                for (int phase = 0; phase < phases && step != 0; ++phase) {
                    Line line(rate, 1.0 + step * 0.005);
                    const int64_t sent = line.send(kFrame / 2 + 11 * phase, burstStream());
                    cases.append({rate, step});
                    jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                }
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        for (const int rate : builtRates()) {
            int slow = kSteps + 1, fast = kSteps + 1; // first failing step each side
            for (int i = 0; i < runs.size(); ++i) {
                if (cases[i].rate != rate)
                    continue;
                QVERIFY2(runs[i].ok, qPrintable(runs[i].error));
                if (burstFault(runs[i]).isEmpty())
                    continue;
                if (cases[i].step < 0)
                    slow = std::min(slow, -cases[i].step);
                else
                    fast = std::min(fast, cases[i].step);
            }
            qInfo("%d bit/s: bursts fail from %s slow and from %s fast (%d start phases)", rate,
                  qPrintable(slow > kSteps ? QStringLiteral("beyond 8 %")
                                           : QStringLiteral("%1 %").arg(slow * 0.5)),
                  qPrintable(fast > kSteps ? QStringLiteral("beyond 8 %")
                                           : QStringLiteral("%1 %").arg(fast * 0.5)),
                  scanPhases);
            QVERIFY2(slow > kHold && fast > kHold, "a burst failed within 2.5 %");
        }
    }

    // Whatever arrives broken drops the command it belongs to: nothing moves,
    // and the next good command is obeyed. At every rate.
    void framingTable()
    {
        struct Case {
            QString name;
            std::function<int64_t(Line &, int64_t)> send; // returns where it ended
        };
        QVector<Case> cases{
            {"bad stop bit on the position",
             [](Line &l, int64_t at) {
                 return l.sendBadStop(l.send(at, bytes({2})), 60) + int64_t(l.bitCycles());
             }},
            {"bad stop bit on the channel byte",
             [](Line &l, int64_t at) {
                 const int64_t t = l.sendBadStop(at, 2) + int64_t(l.bitCycles());
                 return l.send(t, bytes({60}));
             }},
            {"channel, three characters idle, position",
             [](Line &l, int64_t at) {
                 return l.send(l.send(at, bytes({2})) + int64_t(30 * l.bitCycles()), bytes({60}));
             }},
            {"channel, 100 ms break, position",
             [](Line &l, int64_t at) {
                 const int64_t t = l.send(at, bytes({3}));
                 l.set(t, 1);
                 l.set(t + 100000, 0);
                 return l.send(t + 100000 + int64_t(2 * l.bitCycles()), bytes({150}));
             }},
        };
        for (int p = 0; p < 256; ++p) {
            if (p < 25 || p > 225)
                cases.append({QStringLiteral("position %1").arg(p), [p](Line &l, int64_t at) {
                                  return l.send(at, bytes({5, p}));
                              }});
        }
        const std::array<int, 8> before{100, 110, 120, 130, 140, 150, 160, 170};
        std::array<int, 8> after = before;
        after[6] = 205;
        QStringList names;
        QVector<Job> jobs;
        for (const int rate : builtRates()) {
            for (const Case &c : cases) {
                Line line(rate);
                QByteArray setup;
                for (int servo = 0; servo < 8; ++servo)
                    setup += bytes({servo, before[servo]});
                int64_t t = line.send(kFrame / 2, setup) + int64_t(20 * line.bitCycles());
                // After an error the line must be quiet for a while: a little
                // over a character, 20 bit times at 4800 and 9600 bit/s.
                t = c.send(line, t) + int64_t(24 * line.bitCycles());
                const int64_t sent = line.send(t, bytes({6, after[6]}));
                names << QStringLiteral("%1 bit/s, %2").arg(rate).arg(c.name);
                jobs.append({hexFor(rate), line, sent + 3 * kFrame});
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        QStringList faults;
        for (int i = 0; i < runs.size(); ++i) {
            const QString fault = runs[i].ok ? endsFault(runs[i], before, after) : runs[i].error;
            if (!fault.isEmpty())
                faults << names[i] + ": " + fault;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A position counts only when its start bit begins within a bit time of
    // the end of its channel byte's stop bit: the program writes both bytes at
    // once and they go out back to back. A sender that leaves a longer pause
    // between them loses the command, at every rate and 2 % off either way.
    void positionRightAfterItsChannel()
    {
        struct Gap {
            QString name;
            double bits; // idle between the channel byte's stop bit and the position's start bit
            bool obeyed;
        };
        const QVector<Gap> gaps{{"back to back", 0, true},  {"half a bit", 0.5, true},
                                {"3 bits", 3, false},       {"half a character", 5, false},
                                {"a character", 10, false}, {"two characters", 20, false}};
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : builtRates()) {
            for (const Gap &g : gaps) {
                for (const double factor : {0.98, 1.02}) {
                    Line line(rate, factor);
                    const int64_t t = line.send(kFrame / 2, bytes({4}));
                    const int64_t sent =
                        line.send(t + int64_t(g.bits * line.bitCycles()), bytes({90}));
                    names << QStringLiteral("%1 bit/s, sender x%2, %3")
                                 .arg(rate)
                                 .arg(factor)
                                 .arg(g.name);
                    jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                    std::array<int, 8> after{};
                    if (g.obeyed)
                        after[4] = 90;
                    checks.append([after](const Run &run) {
                        return endsFault(run, std::array<int, 8>{}, after);
                    });
                }
            }
        }
        const QStringList faults = faultsOf(jobs, names, checks);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // After garbage the next whole command is obeyed and nothing else moves. A
    // channel byte always starts a new command; a byte that makes no command
    // is taken for noise, so the command after it counts once the line has
    // been quiet for a while (`pause`: two and a half characters idle).
    void recoversFromGarbage_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<QList<int>>("after"); // positions the servos end on
        const QList<int> before{100, 110, 120, 130, 140, 150, 160, 170};
        auto with = [&](int servo, int position) {
            QList<int> p = before;
            p[servo] = position;
            return p;
        };
        QTest::newRow("position lost") << bytes({5}) << false << with(6, 150);
        QTest::newRow("channel lost") << bytes({180}) << true << with(6, 150);
        QTest::newRow("byte above 7") << bytes({8, 200, 255}) << true << with(6, 150);
        QTest::newRow("position above 225") << bytes({5, 226}) << true << with(6, 150);
        QTest::newRow("position above 225, then a stray")
            << bytes({5, 240, 130}) << true << with(6, 150);
        QTest::newRow("channel where a position was due")
            << bytes({4, 1, 75}) << false << with(1, 75);
        QTest::newRow("a command right after a stray byte") << bytes({180}) << false << before;
    }
    void recoversFromGarbage()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(bool, pause);
        QFETCH(QList<int>, after);
        QByteArray stream;
        for (int servo = 0; servo < 8; ++servo)
            stream += bytes({servo, 100 + 10 * servo});
        Line line(1200);
        int64_t t = line.send(kFrame / 2, stream + garbage);
        if (pause)
            t += int64_t(25 * line.bitCycles());
        // "channel where a position was due" ends on a whole command of its own.
        const int64_t sent = garbage.endsWith(char(75)) ? t : line.send(t, bytes({6, 150}));
        const Run run = simulate(hexFor(1200), line, sent + 3 * kFrame);
        QVERIFY2(run.ok, qPrintable(run.error));
        QVERIFY2(frameFault(run).isEmpty(), qPrintable(frameFault(run)));
        for (int servo = 0; servo < 8; ++servo) {
            const QVector<Pulse> pulses = run.pulses(servo);
            QVERIFY(!pulses.isEmpty());
            for (const Pulse &p : pulses) {
                QVERIFY(p.width == widthFor(100 + 10 * servo) || p.width == widthFor(after[servo]));
            }
            QCOMPARE(pulses.last().width, widthFor(after[servo]));
        }
    }
};

QTEST_GUILESS_MAIN(TestFirmware)
#include "tst_firmware.moc"
