// SPDX-License-Identifier: MIT
// The output pacer on a pseudo-terminal: the device gets whole commands only,
// no faster than the line carries them, and output that waited too long or
// overflowed the queue is given up, the newest command kept.
#include "pacedline.h"
#include "serial/timeouts.h"

#include <QTest>

#include <algorithm>

class TestOutputPacer : public QObject
{
    Q_OBJECT
private slots:
    void pacesToTheLineRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("commands");
        // About half a second of line time each, the queue full at the top.
        QTest::newRow("300 bit/s") << 300 << 8;
        QTest::newRow("1200 bit/s") << 1200 << 30;
        QTest::newRow("9600 bit/s") << 9600 << 240;
        QTest::newRow("19200 bit/s") << 19200 << 480;
    }
    void pacesToTheLineRate()
    {
        QFETCH(int, rate);
        QFETCH(int, commands);
        PacedLine line(rate);
        QVERIFY(line.opened);
        line.patientTimeouts();
        const QByteArray sent = servoCommands(commands);
        QTest::qWait(50); // the credit of a line left idle: one burst
        const qint64 pushedAt = line.clock.nsecsElapsed();
        line.pacer.push(sent);
        QCOMPARE(line.received(), sent);
        QVERIFY(line.events.isEmpty());

        // At no time more than the burst beyond what the line carried since.
        const double bytesPerSecond = timing::bytesPerSecond(rate);
        const double burst = std::max<double>(PacedLine::kFrameSize, bytesPerSecond / 100.0);
        qint64 total = 0;
        for (const PacedLine::Handover &h : line.handedOver) {
            total += h.bytes;
            const double carried = double(h.atNs - pushedAt) * 1e-9 * bytesPerSecond;
            QVERIFY2(total <= burst + carried + PacedLine::kFrameSize,
                     qPrintable(QStringLiteral("%1 bytes handed over %2 ms after the push")
                                    .arg(total)
                                    .arg(double(h.atNs - pushedAt) * 1e-6)));
        }
        QCOMPARE(total, sent.size());
        // And it does not stall: the last bytes went within a few line times
        // (a loose bound; a busy machine's timers run late, and how fast the
        // pacer keeps up is the benchmarks' business).
        const double lineSeconds = sent.size() / bytesPerSecond;
        const double tookSeconds = double(line.handedOver.last().atNs - pushedAt) * 1e-9;
        QVERIFY2(
            tookSeconds <= 3 * lineSeconds + 1.0,
            qPrintable(
                QStringLiteral("%1 s for %2 s of line time").arg(tookSeconds).arg(lineSeconds)));
    }

    void handsOverWholeCommandsOnly_data()
    {
        QTest::addColumn<QList<QByteArray>>("pushes");
        QTest::addColumn<QByteArray>("device"); // what reaches the far end
        QTest::addColumn<int>("held");          // bytes left in the queue

        const QByteArray a("\x02\x7d", 2);
        const QByteArray b("\x05\x96", 2);
        QTest::newRow("a channel byte alone") << QList<QByteArray>{a.left(1)} << QByteArray() << 1;
        QTest::newRow("its position later") << QList<QByteArray>{a.left(1), a.mid(1)} << a << 0;
        QTest::newRow("a command and a half") << QList<QByteArray>{a + b.left(1)} << a << 1;
        QTest::newRow("the half completed")
            << QList<QByteArray>{a + b.left(1), b.mid(1)} << a + b << 0;
        QTest::newRow("two commands at once") << QList<QByteArray>{a + b} << a + b << 0;
    }
    void handsOverWholeCommandsOnly()
    {
        QFETCH(QList<QByteArray>, pushes);
        QFETCH(QByteArray, device);
        QFETCH(int, held);
        PacedLine line(9600);
        QVERIFY(line.opened);
        QTest::qWait(20); // a line left idle may take more than a command at once
        for (const QByteArray &bytes : pushes)
            line.pacer.push(bytes);
        QCOMPARE(line.received(), device);
        QCOMPARE(line.pacer.queue().size(), held);
    }

    // Output that waited longer than the write time-out is given up, the
    // newest command always kept.
    void givesUpStaleOutput_data()
    {
        QTest::addColumn<int>("writeMs");
        QTest::addColumn<bool>("stale");
        // Ten commands at 300 bit/s: two thirds of a second of line time.
        QTest::newRow("time-out longer than the queue") << 5000 << false;
        QTest::newRow("time-out shorter than the queue") << 50 << true;
    }
    void givesUpStaleOutput()
    {
        QFETCH(int, writeMs);
        QFETCH(bool, stale);
        PacedLine line(300);
        QVERIFY(line.opened);
        line.patientTimeouts(uint32_t(writeMs));
        const QByteArray sent = servoCommands(10);
        line.pacer.push(sent);
        const QByteArray got = line.received();
        QCOMPARE(got.size() % PacedLine::kFrameSize, 0);
        QCOMPARE(got.right(2), sent.right(2));
        QCOMPARE(got == sent, !stale);
        QCOMPARE(line.events.contains(CommEventCode::WriteTimeout), stale);
        // What went, went in order: a run from the front, then the newest.
        QVERIFY(sent.startsWith(got.chopped(2)));
    }

    // A full queue drops its oldest commands and says so once.
    void overflowDropsTheOldest_data()
    {
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("reports");
        // A 20-byte queue, nothing leaving meanwhile.
        QTest::newRow("ten fit") << 10 << 0;
        QTest::newRow("eleven") << 11 << 1;
        QTest::newRow("fifteen, one episode") << 15 << 1;
    }
    void overflowDropsTheOldest()
    {
        QFETCH(int, commands);
        QFETCH(int, reports);
        PacedLine line(9600, 20);
        QVERIFY(line.opened);
        line.patientTimeouts();
        line.live = false;
        const QByteArray sent = servoCommands(commands);
        for (qsizetype i = 0; i < sent.size(); i += 2)
            line.pacer.push(sent.mid(i, 2));
        QCOMPARE(line.events.count(CommEventCode::TxFull), reports);
        QCOMPARE(line.far.data(), QByteArray()); // a dead port takes nothing
        line.live = true;
        line.pacer.feed();
        QCOMPARE(line.received(), sent.right(20));
    }
};

QTEST_GUILESS_MAIN(TestOutputPacer)
#include "tst_outputpacer.moc"
