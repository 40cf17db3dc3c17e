// SPDX-License-Identifier: MIT
// A servo pin's pulses measured from its edges, as the board's firmware view
// reads them off the simulated chip.
#include "chip/pinwatch.h"

#include <QTest>

using Edges = QList<QPair<qint64, bool>>;

class TestPinWatch : public QObject
{
    Q_OBJECT

private slots:
    void measures_data()
    {
        QTest::addColumn<Edges>("edges");
        QTest::addColumn<int>("widths");  // pulses of another width than the one before
        QTest::addColumn<int>("periods"); // pulses of another period than the one before
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("period");

        QTest::newRow("nothing yet") << Edges{} << 0 << 0 << qint64(-1) << qint64(0);
        QTest::newRow("a rise alone is no pulse")
            << Edges{{100, true}} << 0 << 0 << qint64(-1) << qint64(0);
        QTest::newRow("one pulse, no period yet")
            << Edges{{100, true}, {1475, false}} << 1 << 0 << qint64(1375) << qint64(0);
        QTest::newRow("the same width again brings the first period")
            << Edges{{100, true}, {1475, false}, {20100, true}, {21475, false}} << 1 << 1
            << qint64(1375) << qint64(20000);
        QTest::newRow("a new width")
            << Edges{{100, true}, {1475, false}, {20100, true}, {22100, false}} << 2 << 1
            << qint64(2000) << qint64(20000);
        QTest::newRow("the same width and period again is no change")
            << Edges{{100, true},    {1475, false}, {20100, true},
                     {21475, false}, {40100, true}, {41475, false}}
            << 1 << 1 << qint64(1375) << qint64(20000);
        QTest::newRow("another period, the same width")
            << Edges{{100, true},    {1475, false}, {20100, true},
                     {21475, false}, {45100, true}, {46475, false}}
            << 1 << 2 << qint64(1375) << qint64(25000);
        // The rise is the first change to high, not a later report of the same level.
        QTest::newRow("a level again is no edge")
            << Edges{{100, true}, {600, true}, {1475, false}, {1500, false}} << 1 << 0
            << qint64(1375) << qint64(0);
    }
    void measures()
    {
        QFETCH(Edges, edges);
        QFETCH(int, widths);
        QFETCH(int, periods);
        QFETCH(qint64, width);
        QFETCH(qint64, period);
        board::PinWatch watch;
        QVector<board::Pulse> pulses;
        int newWidths = 0;
        int newPeriods = 0;
        for (const auto &[cycle, level] : edges) {
            if (const std::optional<board::Pulse> pulse = watch.edge(cycle, level)) {
                pulses.append(*pulse);
                newWidths += watch.widthChanged();
                newPeriods += watch.periodChanged();
            }
        }
        QCOMPARE(newWidths, widths);
        QCOMPARE(newPeriods, periods);
        QCOMPARE(watch.width().value_or(-1), width);
        QCOMPARE(watch.period(), period);
        // A recording's pulses are the ones the watch completes.
        QVector<board::Edge> recorded;
        for (const auto &[cycle, level] : edges)
            recorded.append({cycle, int(level)});
        const QVector<board::Pulse> found = board::pulsesOf(recorded);
        QCOMPARE(found.size(), pulses.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].rise, pulses[i].rise);
            QCOMPARE(found[i].width, pulses[i].width);
        }
    }
};

QTEST_GUILESS_MAIN(TestPinWatch)
#include "tst_pinwatch.moc"
