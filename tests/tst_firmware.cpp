// SPDX-License-Identifier: MIT
// The board's firmware as the build assembles it, run in gpsim: bytes go in on
// RA0 as the line carries them, pulses come out on RB0-RB7, measured to the cycle.
#include "picsim.h"

#include <QTest>

#include <algorithm>

using namespace picsim;

namespace
{
// The rates the firmware is built for and proven at here.
const QList<int> kRates{1200, 2400};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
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

    // Commands back to back at full line rate, for all eight in turn, three
    // rounds, at each rate and with the sender's clock 2 % off either way.
    void backToBackBurst_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("factor");
        for (const int rate : kRates) {
            QTest::addRow("%d bit/s", rate) << rate << 1.0;
            QTest::addRow("%d bit/s 2 %% fast", rate) << rate << 1.02;
            QTest::addRow("%d bit/s 2 %% slow", rate) << rate << 0.98;
        }
    }
    void backToBackBurst()
    {
        QFETCH(int, rate);
        QFETCH(double, factor);
        // The last round has bit patterns that catch a slipped sample: 0xAA, 0x55, 0x80, 0x7F.
        const std::array<std::array<int, 8>, 3> rounds{{{{130, 47, 211, 88, 164, 29, 199, 73}},
                                                        {{66, 189, 102, 221, 35, 140, 57, 176}},
                                                        {{225, 25, 170, 85, 128, 127, 200, 100}}}};
        QByteArray stream;
        for (const auto &round : rounds) {
            for (int servo = 0; servo < 8; ++servo)
                stream += bytes({servo, round[servo]});
        }
        Line line(rate, factor);
        const int64_t sent = line.send(kFrame / 2, stream);
        const Run run = simulate(hexFor(rate), line, sent + 3 * kFrame);
        QVERIFY2(run.ok, qPrintable(run.error));
        QVERIFY2(frameFault(run).isEmpty(), qPrintable(frameFault(run)));
        for (int servo = 0; servo < 8; ++servo) {
            const QVector<Pulse> pulses = run.pulses(servo);
            QVERIFY(!pulses.isEmpty());
            for (const Pulse &p : pulses) {
                QVERIFY2(std::any_of(rounds.begin(), rounds.end(),
                                     [&](const auto &r) { return p.width == widthFor(r[servo]); }),
                         qPrintable(QStringLiteral("RB%1: %2 cycles").arg(servo).arg(p.width)));
            }
            QCOMPARE(pulses.last().width, widthFor(rounds[2][servo]));
        }
    }

    // After garbage the next whole command is obeyed and nothing else moves.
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
        QTest::newRow("position lost") << bytes({5, 6, 150}) << with(6, 150);
        QTest::newRow("channel lost") << bytes({180, 6, 150}) << with(6, 150);
        QTest::newRow("byte above 7") << bytes({8, 200, 255, 2, 60}) << with(2, 60);
        QTest::newRow("position above 225") << bytes({5, 226, 6, 150}) << with(6, 150);
        QTest::newRow("position above 225, then a stray")
            << bytes({5, 240, 130, 6, 150}) << with(6, 150);
        QTest::newRow("channel where a position was due") << bytes({4, 1, 75}) << with(1, 75);
    }
    void recoversFromGarbage()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(QList<int>, after);
        QByteArray stream;
        for (int servo = 0; servo < 8; ++servo)
            stream += bytes({servo, 100 + 10 * servo});
        Line line(1200);
        const int64_t sent = line.send(kFrame / 2, stream + garbage);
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
