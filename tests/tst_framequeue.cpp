// SPDX-License-Identifier: MIT
// The port's output queue as arithmetic on a clock the test holds: how much
// may leave at once, when an overflow is reported, when output goes stale,
// and that a frame is never split.
#include "serial/framequeue.h"
#include "servocommands.h"

#include <QTest>

namespace
{

constexpr qint64 kMs = 1000000; // ns

} // namespace

class TestFrameQueue : public QObject
{
    Q_OBJECT
private slots:
    void burstAfterAPause_data()
    {
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<int>("framesAtOnce");
        // 10 ms of line time, whole frames only, at least one frame.
        QTest::newRow("30 B/s: one frame") << 30.0 << 2 << 1;
        QTest::newRow("120 B/s: one frame") << 120.0 << 2 << 1;
        QTest::newRow("960 B/s: 9.6 bytes") << 960.0 << 2 << 4;
        QTest::newRow("11520 B/s: 115.2 bytes") << 11520.0 << 2 << 57;
        QTest::newRow("11520 B/s, single bytes") << 11520.0 << 1 << 115;
    }
    void burstAfterAPause()
    {
        QFETCH(double, bytesPerSecond);
        QFETCH(int, frameSize);
        QFETCH(int, framesAtOnce);
        FrameQueue q;
        q.start(frameSize, 1024, bytesPerSecond, 0);
        q.push(QByteArray(1000, 'x'), 0);
        q.refill(10000 * kMs); // a long pause earns no more than the burst
        QCOMPARE(q.take().size(), framesAtOnce * frameSize);
        QVERIFY(q.take().isEmpty()); // the credit is spent
        // After that, frames leave at the line rate.
        const qint64 oneFrame = qint64(frameSize * 1e9 / bytesPerSecond) + 1;
        q.refill(10000 * kMs + oneFrame);
        QCOMPARE(q.take().size(), frameSize);
    }

    void overflowIsReportedOncePerEpisode()
    {
        FrameQueue q;
        q.start(2, 8, 120.0, 0);
        QVERIFY(!q.push(servoCommands(4), 0)); // exactly full
        QVERIFY(q.push(servoCommands(1, 100), 0));
        QCOMPARE(q.size(), 8);
        // The oldest went; one frame of credit at start.
        QCOMPARE(q.take(), servoCommands(4).mid(2, 2));
        QVERIFY(!q.push(servoCommands(2, 101), 0)); // still the same episode: not empty yet
        // Drained to empty, the next overflow is a new episode.
        for (qint64 t = 1; t <= 10 && !q.isEmpty(); ++t) {
            q.refill(t * 1000 * kMs);
            q.take();
        }
        QVERIFY(q.isEmpty());
        QVERIFY(!q.push(servoCommands(4), 0));
        QVERIFY(q.push(servoCommands(1), 0));
    }

    void fullQueueKeepsTheNewest()
    {
        FrameQueue q;
        q.start(2, 6, 1e6, 0);
        q.push(servoCommands(5), 0);
        QCOMPARE(q.size(), 10); // one push larger than the queue stays whole
        q.push(servoCommands(1, 200), 0);
        QCOMPARE(q.size(), 6);
        q.refill(1000 * kMs);
        QCOMPARE(q.take(), servoCommands(5).right(4) + servoCommands(1, 200));
    }

    void expiryBoundaries_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("givenUp");
        // Frames arrive at 0, 10 and 20 ms; the limit is 100 ms.
        QTest::newRow("exactly at the limit") << 100 * kMs << 0;
        QTest::newRow("just past it") << 100 * kMs + 1 << 1;
        QTest::newRow("past two") << 110 * kMs + 1 << 2;
        QTest::newRow("all stale: the newest stays") << 10000 * kMs << 2;
    }
    void expiryBoundaries()
    {
        QFETCH(qint64, now);
        QFETCH(int, givenUp);
        FrameQueue q;
        q.start(2, 1024, 120.0, 0);
        for (int i = 0; i < 3; ++i)
            q.push(servoCommands(1, 25 + i), i * 10 * kMs);
        QCOMPARE(q.expire(now, 100 * kMs), qsizetype(givenUp));
        QCOMPARE(q.completeFrames(), qsizetype(3 - givenUp));
        QCOMPARE(q.size() % 2, 0);
    }

    void aFrameIsNeverSplit()
    {
        FrameQueue q;
        q.start(2, 4, 1e6, 0);
        q.push(QByteArray(1, '\x02'), 0); // the channel byte alone
        q.refill(1000 * kMs);
        QVERIFY(q.take().isEmpty());
        QCOMPARE(q.expire(1000 * kMs, 0), qsizetype(0));
        q.push(QByteArray(1, char(140)), 0);
        QCOMPARE(q.take(), QByteArray("\x02\x8c", 2));

        // Overflow and expiry with a half frame at the back leave it whole.
        q.push(servoCommands(2) + QByteArray(1, '\x05'), 0);
        q.push(QByteArray(1, char(99)), 5 * kMs);
        QCOMPARE(q.expire(1000 * kMs, 0), qsizetype(1));
        q.refill(2000 * kMs);
        const QByteArray out = q.take();
        QCOMPARE(out.size() % 2, 0);
        QVERIFY(out.endsWith(QByteArray("\x05\x63", 2)));
    }
};

QTEST_GUILESS_MAIN(TestFrameQueue)
#include "tst_framequeue.moc"
