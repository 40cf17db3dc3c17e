// SPDX-License-Identifier: MIT
// The servo command: read-out first, then channel byte and position byte.
#include "fakeport.h"
#include "servo/pulse.h"
#include "servo/servocommand.h"
#include "textreadout.h"
#include "ui/servoio.h"

#include <QTest>

// Each slot with a _data partner runs once per row that the partner adds, and the row's values are
// read back with QFETCH.
class TestServoCommand : public QObject
{
    Q_OBJECT
private slots:
    void position_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("position");
        QTest::newRow("whole") << 140.0 << 140;
        // Halves go to the even neighbour (125.5 gives 126, 124.5 gives 124), and -2.5 gives -2,
        // so ties are not rounded away from zero.
        QTest::newRow("half up to even") << 125.5 << 126;
        QTest::newRow("half down to even") << 124.5 << 124;
        QTest::newRow("below half") << 124.49 << 124;
        QTest::newRow("negative half") << -2.5 << -2;
    }
    void position()
    {
        QFETCH(double, value);
        QFETCH(int, position);
        QCOMPARE(servo::knobPosition(value), position);
    }

    void bytesAndReadout_data()
    {
        QTest::addColumn<int>("knob");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("shown");
        // The wire holds the channel byte and then the position byte; knob 3 at 140 gives 0x02 and
        // then 0x8c.
        QTest::newRow("knob 3 at 140") << 3 << 140.0 << QByteArray::fromHex("028c") << "140";
        QTest::newRow("knob 1 lowest") << 1 << 25.0 << QByteArray::fromHex("0019") << "25";
        QTest::newRow("knob 8 highest") << 8 << 225.0 << QByteArray::fromHex("07e1") << "225";
    }
    void bytesAndReadout()
    {
        QFETCH(int, knob);
        QFETCH(double, value);
        QFETCH(QByteArray, wire);
        QFETCH(QString, shown);
        FakePort port;
        port.present = {1};
        port.setPortOpen(true);
        // The log is cleared after opening the port, so the two-entry check below counts only the
        // command's own writes.
        port.log.clear();
        TextReadout readout;
        // Text is typed in first, so the comparison shows that the command replaces it with the
        // sent value.
        readout.value = QStringLiteral("typed by the user");
        PortOutput out(port);
        servo::sendServoCommand(servo::kChannels[knob - 1].channelByte, value, readout, out);
        QCOMPARE(readout.value, shown);
        QCOMPARE(port.sent, wire);
        // Two one-byte writes, channel first.
        QCOMPARE(port.log.size(), 2);
    }

    void sameValueTwiceSendsTwice()
    {
        FakePort port;
        port.present = {1};
        port.setPortOpen(true);
        TextReadout readout;
        PortOutput out(port);
        servo::sendServoCommand(0, 100, readout, out);
        servo::sendServoCommand(0, 100, readout, out);
        servo::sendServoCommand(1, 200, readout, out);
        // Repeats are not suppressed: 100 (0x64) goes out twice on channel 0, then 200 (0xc8) on
        // channel 1.
        QCOMPARE(port.sent, QByteArray::fromHex("0064006401c8"));
    }

    void closedPortStillUpdatesReadout()
    {
        FakePort port; // never opened
        TextReadout readout;
        PortOutput out(port);
        servo::sendServoCommand(4, 77, readout, out);
        QCOMPARE(readout.value, QStringLiteral("77"));
        // With the port never opened, the readout is still set but no byte is sent.
        QVERIFY(port.sent.isEmpty());
    }

    void pulseWidth_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("us");
        QTest::newRow("lowest") << 25 << 1000;
        QTest::newRow("one step") << 26 << 1005;
        QTest::newRow("centre") << 125 << 1500;
        // The width is 1000 µs plus 5 µs a step above 25; for 200 that is 1000 + 175 × 5 = 1875.
        QTest::newRow("200") << 200 << 1875;
        QTest::newRow("highest") << 225 << 2000;
    }
    void pulseWidth()
    {
        QFETCH(int, position);
        QFETCH(int, us);
        QCOMPARE(servo::pulseWidthUs(position), us);
    }
};

QTEST_GUILESS_MAIN(TestServoCommand)
#include "tst_servocommand.moc"
