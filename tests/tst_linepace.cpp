// SPDX-License-Identifier: MIT
// How fast a reader at the far end of a line may take bytes, on a clock the
// test holds: the board and the test far end both keep to it.
#include "serial/linepace.h"

#include <QTest>

using namespace std::chrono_literals;

class TestLinePace : public QObject
{
    Q_OBJECT
private slots:
    void allowance_data()
    {
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("backToBack");
        QTest::addColumn<int>("bytes");

        // An idle line banks 10 ms of line time, and always one whole byte.
        QTest::newRow("960 B/s, 5 ms") << 960.0 << 5 << false << 4;
        QTest::newRow("960 B/s, idle a second") << 960.0 << 1000 << false << 9;
        QTest::newRow("30 B/s, idle a second") << 30.0 << 1000 << false << 1;
        QTest::newRow("30 B/s, 10 ms") << 30.0 << 10 << false << 0;
        // While bytes wait, a reader scheduled late catches up in full.
        QTest::newRow("960 B/s, late by a second, bytes waiting") << 960.0 << 1000 << true << 960;
        QTest::newRow("11520 B/s, late by a second, bytes waiting")
            << 11520.0 << 1000 << true << 4096;
    }
    void allowance()
    {
        QFETCH(double, bytesPerSecond);
        QFETCH(int, afterMs);
        QFETCH(bool, backToBack);
        QFETCH(int, bytes);
        LinePace pace(0ns);
        pace.advance(std::chrono::milliseconds(afterMs), bytesPerSecond, backToBack);
        QCOMPARE(pace.allowance(4096), size_t(bytes));
    }

    void takingSpendsTheCredit()
    {
        LinePace pace(0ns);
        pace.advance(10ms, 960, false); // 9.6 bytes
        QCOMPARE(pace.allowance(4096), size_t(9));
        QCOMPARE(pace.allowance(4), size_t(4));
        pace.took(9);
        QCOMPARE(pace.allowance(4096), size_t(0));
        // 0.6 of a byte banked: the next is due in 0.4 byte times.
        QCOMPARE(qRound(pace.secondsToNextByte() * 1e6), qRound(0.4 / 960 * 1e6));
        pace.advance(10ms + std::chrono::microseconds(417), 960, false);
        QCOMPARE(pace.allowance(4096), size_t(1));
        QCOMPARE(pace.secondsToNextByte(), 0.0);
    }
};

QTEST_MAIN(TestLinePace)
#include "tst_linepace.moc"
