// SPDX-License-Identifier: MIT
// The board's firmware as the build assembles it, run in gpsim: bytes go in on
// RA0 as the line carries them, pulses come out on RB0-RB7, measured to the cycle.
#include "firmwarechecks.h"
#include "picsim.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace picsim;
using namespace firmwarechecks;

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
        Ra0Waveform line(1200);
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
        Ra0Waveform line(1200);
        const Run run = simulate(hexFor(1200), line, 10 * kFrame);
        QVERIFY2(run.ok, qPrintable(run.error));
        for (int pin = 0; pin < 8; ++pin)
            QVERIFY(run.pins[pin].isEmpty());
    }

    // All eight at once keep the frame; a new command shows from the next frame on.
    void framesAndANewCommand()
    {
        const std::array<int, 8> first{25, 60, 95, 125, 150, 175, 200, 225};
        Ra0Waveform line(1200);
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

    // Whatever arrives broken drops the command it belongs to: nothing moves,
    // and the next good command is obeyed. At every rate.
    void framingTable()
    {
        struct Case {
            QString name;
            std::function<int64_t(Ra0Waveform &, int64_t)> send; // returns where it ended
        };
        QVector<Case> cases{
            {"bad stop bit on the position",
             [](Ra0Waveform &l, int64_t at) {
                 return l.sendBadStop(l.send(at, bytes({2})), 60) + int64_t(l.bitCycles());
             }},
            {"bad stop bit on the channel byte",
             [](Ra0Waveform &l, int64_t at) {
                 const int64_t t = l.sendBadStop(at, 2) + int64_t(l.bitCycles());
                 return l.send(t, bytes({60}));
             }},
            {"channel, three characters idle, position",
             [](Ra0Waveform &l, int64_t at) {
                 return l.send(l.send(at, bytes({2})) + int64_t(30 * l.bitCycles()), bytes({60}));
             }},
            {"channel, 100 ms break, position",
             [](Ra0Waveform &l, int64_t at) {
                 const int64_t t = l.send(at, bytes({3}));
                 l.set(t, 1);
                 l.set(t + 100000, 0);
                 return l.send(t + 100000 + int64_t(2 * l.bitCycles()), bytes({150}));
             }},
        };
        for (int p = 0; p < 256; ++p) {
            if (p < 25 || p > 225)
                cases.append(
                    {QStringLiteral("position %1").arg(p), [p](Ra0Waveform &l, int64_t at) {
                         return l.send(at, bytes({5, p}));
                     }});
        }
        const std::array<int, 8> before{100, 110, 120, 130, 140, 150, 160, 170};
        std::array<int, 8> after = before;
        after[6] = 205;
        QStringList names;
        QVector<Job> jobs;
        // Every position out of range at the program's default rate; its edges
        // and ends at the others (the range check does not depend on the rate).
        auto edge = [](const QString &name) {
            const QList<QString> edges{"position 0",   "position 1",  "position 7",
                                       "position 8",   "position 24", "position 226",
                                       "position 254", "position 255"};
            return !name.startsWith("position ") || edges.contains(name);
        };
        for (const int rate : builtRates()) {
            for (const Case &c : cases) {
                if (rate != 1200 && !edge(c.name))
                    continue;
                Ra0Waveform line(rate);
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

    // A position counts only when its start bit begins right after the end of
    // its channel byte's stop bit: within a bit time at 300, 4800 and 9600
    // bit/s, 10 at 1200 and 6 at 2400 (the virtual board's reader hands bytes
    // over a few ms apart). The program writes both bytes at once and they go out
    // back to back; a sender that leaves a longer pause between them loses the
    // command, at every rate and 2 % off either way.
    void positionRightAfterItsChannel()
    {
        struct Gap {
            QString name;
            double bits; // idle between the channel byte's stop bit and the position's start bit
        };
        const QVector<Gap> gaps{{"back to back", 0}, {"half a bit", 0.5},
                                {"3 bits", 3},       {"half a character", 5},
                                {"a character", 10}, {"two characters", 20}};
        auto allowed = [](int rate) { return rate == 1200 ? 10.0 : rate == 2400 ? 6.0 : 1.0; };
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : builtRates()) {
            for (const Gap &g : gaps) {
                if (std::abs(g.bits - allowed(rate)) < 2)
                    continue; // at the window's edge either may happen
                for (const double factor : {0.98, 1.02}) {
                    Ra0Waveform line(rate, factor);
                    const int64_t t = line.send(kFrame / 2, bytes({4}));
                    const int64_t sent =
                        line.send(t + int64_t(g.bits * line.bitCycles()), bytes({90}));
                    names << QStringLiteral("%1 bit/s, sender x%2, %3")
                                 .arg(rate)
                                 .arg(factor)
                                 .arg(g.name);
                    jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                    std::array<int, 8> after{};
                    if (g.bits < allowed(rate))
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
        Ra0Waveform line(1200);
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
