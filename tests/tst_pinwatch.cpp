// SPDX-License-Identifier: MIT
// A servo pin's pulses measured from its edges, as the board's firmware view
// reads them off the simulated chip.
#include "board/pinwatch.h"

#include <QTest>

using Edges = QList<QPair<qint64, bool>>;

class TestPinWatch : public QObject
{
    Q_OBJECT

private slots:
    void measures_data()
    {
        QTest::addColumn<Edges>("edges");
        QTest::addColumn<int>("changes"); // edges that reported a new width
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("period");

        QTest::newRow("nothing yet") << Edges{} << 0 << qint64(-1) << qint64(0);
        QTest::newRow("a rise alone is no pulse")
            << Edges{{100, true}} << 0 << qint64(-1) << qint64(0);
        QTest::newRow("one pulse, no period yet")
            << Edges{{100, true}, {1475, false}} << 1 << qint64(1375) << qint64(0);
        QTest::newRow("the same width again is no change")
            << Edges{{100, true}, {1475, false}, {20100, true}, {21475, false}} << 1 << qint64(1375)
            << qint64(20000);
        QTest::newRow("a new width")
            << Edges{{100, true}, {1475, false}, {20100, true}, {22100, false}} << 2 << qint64(2000)
            << qint64(20000);
        // The rise is the first change to high, not a later report of the same level.
        QTest::newRow("a level again is no edge")
            << Edges{{100, true}, {600, true}, {1475, false}, {1500, false}} << 1 << qint64(1375)
            << qint64(0);
    }
    void measures()
    {
        QFETCH(Edges, edges);
        QFETCH(int, changes);
        QFETCH(qint64, width);
        QFETCH(qint64, period);
        board::PinWatch watch;
        int changed = 0;
        for (const auto &[cycle, level] : edges)
            changed += watch.edge(cycle, level);
        QCOMPARE(changed, changes);
        QCOMPARE(watch.width().value_or(-1), width);
        QCOMPARE(watch.period(), period);
    }
};

QTEST_GUILESS_MAIN(TestPinWatch)
#include "tst_pinwatch.moc"
