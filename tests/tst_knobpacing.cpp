// SPDX-License-Identifier: MIT
// Knobs turned faster than the line carries commands, end to end: the real
// program under Xvfb, keys from xdotool, a far end reading at the line rate.
#include "desktop.h"
#include "ptyfarend.h"
#include "servo/servocommand.h"

#include <QTest>

#include <chrono>

using namespace desktop;
using Clock = std::chrono::steady_clock;

namespace
{

// The keys of a quick turn: xdotool types them 5 ms apart.
QStringList quickly(const QStringList &keys)
{
    return QStringList{"key", "--delay", "5"} + keys;
}

QStringList repeated(const QString &key, int times)
{
    return QStringList(times, key);
}

} // namespace

class TestKnobPacing : public QObject
{
    Q_OBJECT
    XServer m_x;

private slots:
    void initTestCase() { QVERIFY2(m_x.start(), "no X server"); }

    // 100 steps in well under a second at 1200 bit/s, where the line carries
    // one command in 16.7 ms: sent one by one, they would trail the hand by a
    // second. Paced, the wire carries only what it can while the turn lasts,
    // each time the knob's latest position.
    void quickTurnSendsWhatTheLineCarries()
    {
        PtyFarEnd far;
        MainProgram program(iniFor({{1, far.path()}}, 1200, 1));
        program.start();
        QVERIFY(waitForRate(far, 1200));
        program.focus(program.main);
        program.click(program.knobCentre(1));
        program.keys({"Home"});
        far.waitQuiet(300, 5000);
        far.clear();

        const Clock::time_point start = Clock::now();
        xdo(quickly(repeated("Right", 100)));
        const Clock::duration turn = Clock::now() - start;
        far.waitQuiet(500, 10000);

        bool whole = false;
        const auto pairs = far.pairs(&whole);
        QVERIFY(whole);
        QVERIFY(!pairs.empty());
        QList<int> positions;
        for (const auto &p : pairs) {
            QCOMPARE(p.channel, uint8_t(0));
            positions << p.position;
        }
        for (qsizetype i = 1; i < positions.size(); ++i)
            QVERIFY2(
                positions[i] > positions[i - 1],
                qPrintable(QStringLiteral("%1 then %2").arg(positions[i - 1]).arg(positions[i])));
        QCOMPARE(positions.last(), 25 + 100);
        QCOMPARE(program.readout(1), QStringLiteral("125"));

        // Commands the line could carry while the turn lasted, by this test's clock.
        const double carried = std::chrono::duration<double>(turn) /
                               std::chrono::duration<double>(servo::commandTime(1200));
        qInfo("%d pairs for 100 steps in %.0f ms (%.1f command times)", int(pairs.size()),
              std::chrono::duration<double, std::milli>(turn).count(), carried);
        QVERIFY2(pairs.size() <= carried + 2, qPrintable(QStringLiteral("%1 pairs, the line "
                                                                        "carries %2")
                                                             .arg(pairs.size())
                                                             .arg(carried)));
        QVERIFY(pairs.size() < 100);

        requestClose(program.main);
        QVERIFY(program.waitForEnd());
    }

    // A quick turn of knob 1, Tab, a quick turn of knob 2: knob 1's last
    // position, held back by the pacing when focus moved, still goes out.
    void tabToTheNextKnobSendsBothFinalPositions()
    {
        PtyFarEnd far;
        MainProgram program(iniFor({{1, far.path()}}, 1200, 1));
        program.start();
        QVERIFY(waitForRate(far, 1200));
        program.focus(program.main);
        program.click(program.knobCentre(1));
        far.waitQuiet(300, 5000);
        far.clear();

        xdo(quickly(repeated("Right", 30) + QStringList{"Tab"} + repeated("Left", 30)));
        far.waitQuiet(500, 10000);

        bool whole = false;
        const auto pairs = far.pairs(&whole);
        QVERIFY(whole);
        QList<int> channels;
        int last[2] = {0, 0};
        for (const auto &p : pairs) {
            QVERIFY(p.channel <= 1);
            if (channels.isEmpty() || channels.last() != p.channel)
                channels << p.channel;
            last[p.channel] = p.position;
        }
        QCOMPARE(channels, (QList<int>{0, 1})); // knob 1 done before knob 2 starts
        QCOMPARE(last[0], 125 + 30);
        QCOMPARE(last[1], 125 - 30);
        QCOMPARE(program.readout(1), QStringLiteral("155"));
        QCOMPARE(program.readout(2), QStringLiteral("95"));

        requestClose(program.main);
        QVERIFY(program.waitForEnd());
    }
};

QTEST_GUILESS_MAIN(TestKnobPacing)
#include "tst_knobpacing.moc"
