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
    // its channel byte's stop bit: within a bit time, at every rate. The
    // program writes both bytes at once and they go out back to back; a
    // sender that leaves a longer pause between them (half a character, one,
    // two) loses every such command, at every rate and 2 % off either way.
    void positionRightAfterItsChannel()
    {
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : builtRates()) {
            for (const Gap &g : kGaps) {
                for (const double factor : {0.98, 1.02}) {
                    Ra0Waveform line(rate, factor);
                    const int64_t sent = sendPaused(&line, kFrame / 2, g);
                    names << pausedName(rate, factor, g);
                    jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                    std::array<int, 8> after{};
                    if (g.bits < 1)
                        after[kPausedServo] = kPausedPosition;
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
    // channel byte always starts a new command, and a byte that makes no
    // command is dropped and nothing more.
    void recoversFromGarbage_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<QList<int>>("after"); // positions the servos end on
        const QList<int> before{100, 110, 120, 130, 140, 150, 160, 170};
        auto with = [&](int servo, int position) {
            QList<int> p = before;
            p[servo] = position;
            return p;
        };
        QTest::newRow("position lost") << bytes({5}) << with(6, 150);
        QTest::newRow("channel lost") << bytes({180}) << with(6, 150);
        QTest::newRow("byte above 7") << bytes({8, 200, 255}) << with(6, 150);
        QTest::newRow("position above 225") << bytes({5, 226}) << with(6, 150);
        QTest::newRow("position above 225, then a stray") << bytes({5, 240, 130}) << with(6, 150);
        QTest::newRow("channel where a position was due") << bytes({4, 1, 75}) << with(1, 75);
    }
    void recoversFromGarbage()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(QList<int>, after);
        QByteArray stream;
        for (int servo = 0; servo < 8; ++servo)
            stream += bytes({servo, 100 + 10 * servo});
        Ra0Waveform line(1200);
        const int64_t t = line.send(kFrame / 2, stream + garbage);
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

    // A held key at a slow rate: the program paces its commands to the line,
    // a few bits apart or back to back, and the line is never idle for a
    // character. One byte lost or garbled (framing kept) costs its own
    // command only: the next whole command is obeyed, and so is every one
    // after it. At every rate.
    void pacedBurstGoesOnAfterABadByte()
    {
        struct Damage {
            QString name;
            QByteArray bytes; // in place of the command {2, 29}
        };
        const QVector<Damage> damages{{"channel lost", bytes({29})},
                                      {"position lost", bytes({2})},
                                      {"channel garbled above 7", bytes({2 | 0x40, 29})},
                                      {"position garbled out of range", bytes({2, 29 | 0xE0})},
                                      {"a stray byte between its two", bytes({2, 240, 29})}};
        const double gapBits[] = {0, 1, 3}; // between commands, in turn
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : builtRates()) {
            for (const Damage &d : damages) {
                Ra0Waveform line(rate);
                int64_t t = kFrame / 2;
                for (int i = 0; i < 13; ++i) {
                    // The one command for servo #7 comes right after the damage.
                    const QByteArray command = i == 4   ? d.bytes
                                               : i == 5 ? bytes({6, 150})
                                                        : bytes({2, 25 + i});
                    t = line.send(t, command) + int64_t(gapBits[i % 3] * line.bitCycles());
                }
                names << QStringLiteral("%1 bit/s, %2").arg(rate).arg(d.name);
                jobs.append({hexFor(rate), line, t + 3 * kFrame});
                checks.append([](const Run &run) -> QString {
                    if (const QString f = frameFault(run); !f.isEmpty())
                        return f;
                    for (int servo = 0; servo < 8; ++servo) {
                        if (servo != 2 && servo != 6 && !run.pins[servo].isEmpty())
                            return QStringLiteral("RB%1 moved").arg(servo);
                    }
                    const QVector<Pulse> six = run.pulses(6);
                    if (six.isEmpty() || six.last().width != widthFor(150))
                        return QStringLiteral("the command right after the damage was not obeyed");
                    const QVector<Pulse> two = run.pulses(2);
                    for (const Pulse &p : two) {
                        if (p.width < widthFor(25) || p.width > widthFor(37) ||
                            p.width == widthFor(29))
                            return QStringLiteral("RB2: a pulse of %1 cycles").arg(p.width);
                    }
                    if (two.isEmpty() || two.last().width != widthFor(37))
                        return QStringLiteral("the last command was not obeyed");
                    return {};
                });
            }
        }
        const QStringList faults = faultsOf(jobs, names, checks);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestFirmware)
#include "tst_firmware.moc"
