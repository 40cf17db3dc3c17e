// SPDX-License-Identifier: MIT
// The whole system: knobs turned in the real build/quorvane under Xvfb, the
// bytes it sent replayed into the board's firmware in gpsim at the rate the
// program set; the servos end where the read-outs say.
#include "desktop.h"
#include "picsim.h"
#include "ptyfarend.h"

#include <QTest>

#include <tuple>

#include <algorithm>

using namespace desktop;
using namespace picsim;

class TestFirmwareEndToEnd : public QObject
{
    Q_OBJECT
    XServer m_x;

private slots:
    void initTestCase() { QVERIFY2(m_x.start(), "no X server"); }

    // At every rate the build makes an image for, the program set to it.
    void programOutputBecomesPulses_data()
    {
        QTest::addColumn<int>("rate");
        for (const int rate : builtRates())
            QTest::addRow("%d bit/s", rate) << rate;
    }
    void programOutputBecomesPulses()
    {
        QFETCH(int, rate);
        PtyFarEnd far;
        MainProgram program(iniFor({{1, far.path()}}, rate, 1));
        program.start();
        QVERIFY(waitForRate(far, uint32_t(rate)));
        QCOMPARE(int(far.lineSettings().speed), rate);

        // Quick turns, so commands go out back to back; knob 3 twice.
        const QList<QPair<int, QStringList>> turns{
            {1, {"Prior", "Prior", "Right"}}, {3, {"End", "Left", "Left", "Left"}},
            {8, {"Home", "Up", "Up"}},        {5, {"Next", "Next", "Right", "Right", "Right"}},
            {3, {"Prior", "Down"}},
        };
        program.focus(program.main);
        for (const auto &[knob, keys] : turns) {
            program.click(program.knobCentre(knob));
            program.keys(keys, 20);
        }
        far.waitQuiet(500, 10000);
        const QByteArray stream = far.data();
        QVERIFY(!stream.isEmpty());

        // Each channel the stream addressed ends where its read-out says; the others
        // never had a command and must stay silent.
        std::array<int, 8> expected{};
        for (const PtyFarEnd::Pair &p : far.pairs()) {
            QVERIFY(p.channel < 8);
            expected[p.channel] = -1;
        }
        for (int servo = 0; servo < 8; ++servo) {
            if (expected[servo] != 0)
                expected[servo] = program.readout(servo + 1).toInt();
        }
        QCOMPARE(std::count(expected.begin(), expected.end(), 0), 4);

        // The image built for the rate takes the stream back to back. The one that
        // finds the rate itself, when the build made it, takes it command by
        // command, 10 ms apart, as the keys paced them (it measures the rate from
        // a command after a quiet line, and does not obey that one; each knob here
        // sends several, so every servo still ends where its read-out says).
        Ra0Waveform line(rate);
        const int64_t sent = line.send(kFrame, stream);
        Ra0Waveform paced(rate);
        int64_t pacedEnd = kFrame;
        for (int i = 0; i + 1 < stream.size(); i += 2)
            pacedEnd = paced.send(pacedEnd, stream.mid(i, 2)) + 10000;
        QList<std::tuple<QString, Ra0Waveform, int64_t>> images{{hexFor(rate), line, sent}};
        if (!autoHex().isEmpty())
            images.append({autoHex(), paced, pacedEnd});
        for (const auto &[image, imageLine, end] : images) {
            const Run run = simulate(image, imageLine, end + 3 * kFrame);
            QVERIFY2(run.ok, qPrintable(run.error));
            QVERIFY2(frameFault(run).isEmpty(), qPrintable(frameFault(run)));
            for (int servo = 0; servo < 8; ++servo) {
                const QVector<Pulse> pulses = run.pulses(servo);
                if (expected[servo] == 0) {
                    QVERIFY2(pulses.isEmpty(),
                             qPrintable(QStringLiteral("%1: RB%2 moved").arg(image).arg(servo)));
                } else {
                    QVERIFY2(!pulses.isEmpty(), qPrintable(image));
                    QCOMPARE(pulses.last().width, widthFor(expected[servo]));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestFirmwareEndToEnd)
#include "tst_firmware_e2e.moc"
