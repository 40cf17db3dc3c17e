// SPDX-License-Identifier: MIT
// Handing queued output over at close on a pseudo-terminal: within one write
// time-out whatever the queue holds, the newest commands whole, and nothing
// on a port that is gone.
#include "pacedline.h"
#include "serial/closedrain.h"

#include <QElapsedTimer>
#include <QTest>

class TestCloseDrain : public QObject
{
    Q_OBJECT
private slots:
    void handsOverTheNewestWithinOneWriteTimeout_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("writeMs"); // 0: the time-outs the rate gives
        QTest::addColumn<int>("queued");  // commands
        QTest::addColumn<bool>("closing");
        QTest::addColumn<int>("arrive"); // the newest this many

        // One write time-out of line time, less the UART's 16-byte FIFO, in
        // whole commands: 1066 ms at 300 bit/s carry 31.98 bytes, 7 commands;
        // 1016 ms at 1200 bit/s carry 121.92 bytes, 52 commands.
        for (const bool closing : {true, false}) {
            const char *how = closing ? "close" : "flush";
            QTest::addRow("%s: 300 bit/s, the queue full", how) << 300 << 0 << 512 << closing << 7;
            QTest::addRow("%s: 1200 bit/s, the queue full", how)
                << 1200 << 0 << 512 << closing << 52;
            QTest::addRow("%s: 9600 bit/s, a few", how) << 9600 << 0 << 5 << closing << 5;
            QTest::addRow("%s: a time-out too short for the FIFO: the newest alone", how)
                << 300 << 100 << 20 << closing << 1;
        }
    }
    void handsOverTheNewestWithinOneWriteTimeout()
    {
        QFETCH(int, rate);
        QFETCH(int, writeMs);
        QFETCH(int, queued);
        QFETCH(bool, closing);
        QFETCH(int, arrive);
        PacedLine line(rate);
        QVERIFY(line.opened);
        if (writeMs > 0)
            line.patientTimeouts(uint32_t(writeMs));
        CloseDrain drain(line.pacer, line.port,
                         [&line] { return line.live && line.port.isOpen(); });
        // Queued while the port took nothing, so all of it waits for the drain.
        line.live = false;
        const QByteArray sent = servoCommands(queued);
        line.pacer.push(sent);
        QCOMPARE(line.pacer.queue().size(), sent.size());
        line.live = true;

        QElapsedTimer took;
        took.start();
        if (closing)
            drain.beforeClose();
        else
            drain.flush();
        const qint64 ms = took.elapsed();
        const qint64 limitMs = line.pacer.writeTimeoutNs() / 1000000;
        QVERIFY2(
            ms <= limitMs + 250,
            qPrintable(QStringLiteral("%1 ms for a write time-out of %2 ms").arg(ms).arg(limitMs)));
        if (closing)
            line.port.close();
        QCOMPARE(line.received(), sent.right(arrive * PacedLine::kFrameSize));
    }

    void aPortThatIsGoneTakesNothing()
    {
        PacedLine line(300);
        QVERIFY(line.opened);
        line.live = false;
        CloseDrain drain(line.pacer, line.port, [&line] { return line.live; });
        line.pacer.push(servoCommands(100));
        QElapsedTimer took;
        took.start();
        drain.beforeClose();
        QVERIFY(took.elapsed() < 200);
        line.port.close();
        QCOMPARE(line.received(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCloseDrain)
#include "tst_closedrain.moc"
