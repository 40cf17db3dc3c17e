// SPDX-License-Identifier: MIT
// Opening, time-outs and discovery: their order of steps on a fake port, and
// discovery over the real port layer with pseudo-terminals.
#include "fakeport.h"
#include "ptyfarend.h"
#include "serial/portroutines.h"
#include "serial/serialcommport.h"
#include "storerig.h"

#include <QTest>

#include <memory>

class TestPortRoutines : public QObject
{
    Q_OBJECT
private slots:
    void initializeClosesBeforeTheNumberChanges()
    {
        FakePort port;
        port.present = {1, 2};
        QVERIFY(fncInitializeComPort(port, 9600, 1));
        QVERIFY(fncInitializeComPort(port, 19200, 2));
        QCOMPARE(port.log, (QStringList{"open 1 9600,N,8,1", "close 1", "open 2 19200,N,8,1"}));
        QCOMPARE(port.OutBufferSize, int16_t(1024));
        QCOMPARE(port.Handshaking, 0);
        QVERIFY(!fncInitializeComPort(port, 9600, 3));
        QVERIFY(!port.PortOpen());
    }

    void timeoutsOnlyOnAnOpenPort()
    {
        FakePort port;
        port.present = {1};
        SetPortTimeouts(port, 9600);
        QVERIFY(port.log.isEmpty());
        fncInitializeComPort(port, 115200, 1);
        SetPortTimeouts(port, 115200);
        QCOMPARE(port.log.last(), QStringLiteral("timeouts 42"));
        QVERIFY(port.timeouts == (COMMTIMEOUTS{0, 0, 1000, 0, 1000}));
    }

    void discovery_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<int>("openOn"); // 0: closed at the start
        QTest::addColumn<QStringList>("list");
        QTest::newRow("1 and 3") << QList<int>{1, 3} << QList<int>{} << 0
                                 << QStringList{"COM1", "COM3"};
        QTest::newRow("held is listed")
            << QList<int>{3} << QList<int>{2, 4} << 0 << QStringList{"COM2", "COM3", "COM4"};
        QTest::newRow("own port open")
            << QList<int>{1, 5} << QList<int>{} << 1 << QStringList{"COM1", "COM5"};
        QTest::newRow("none") << QList<int>{} << QList<int>{} << 0 << QStringList{};
        QList<int> all;
        QStringList names;
        for (int n = com::kFirstPort; n <= com::kLastPort; ++n) {
            all << n;
            names << com::portName(n);
        }
        QTest::newRow("all sixteen") << all << QList<int>{} << 16 << names;
        QTest::newRow("beyond 16 not probed")
            << QList<int>{17} << QList<int>{} << 0 << QStringList{};
    }
    void discovery()
    {
        QFETCH(QList<int>, present);
        QFETCH(QList<int>, held);
        QFETCH(int, openOn);
        QFETCH(QStringList, list);
        FakePort port;
        port.present = QSet<int>(present.begin(), present.end());
        port.held = QSet<int>(held.begin(), held.end());
        PortConfig config;
        config.PortNumber = int16_t(openOn ? openOn : 9);
        config.PortList = QStringList{"COM99"}; // an earlier run's list goes entirely
        if (openOn)
            QVERIFY(fncInitializeComPort(port, 4800, int16_t(openOn)));
        port.log.clear();
        const DiscoveryReport report = FindComPorts(port, config);
        QCOMPARE(config.PortList, list);
        QCOMPARE(report.held.size(), held.size());
        // Every probe that opened was closed again; the port ends as it began.
        QCOMPARE(port.PortOpen(), openOn != 0);
        if (openOn) {
            QCOMPARE(port.CommPort(), int16_t(openOn));
            QCOMPARE(port.log.last(), QStringLiteral("open %1 4800,N,8,1").arg(openOn));
        }
        int opens = 0, closes = 0;
        for (const QString &line : std::as_const(port.log)) {
            closes += line.startsWith("close");
            opens += line.startsWith("open");
        }
        QCOMPARE(opens, 16 + (openOn ? 1 : 0));
        QCOMPARE(closes, list.size() - held.size() + (openOn ? 1 : 0));
    }

    void aRefusedRateDoesNotHideThePorts()
    {
        // OK with no rate chosen leaves "0,N,8,1" on the port; the next
        // discovery must still find the ports that are there.
        PtyFarEnd com1;
        StoreRig rig;
        rig.mapPort(1, com1.path());
        rig.mapPort(2, rig.filePath("ttyUSB4"));
        SerialCommPort port(&rig.map, servo::kCommandSize);
        PortConfig config;
        QVERIFY(!fncInitializeComPort(port, 0, 1));
        QCOMPARE(port.lastError(), CommError::BadSettings);
        FindComPorts(port, config);
        QCOMPARE(config.PortList, QStringList{"COM1"});
        QVERIFY(!port.PortOpen());
    }

    void deniedDevicesAreReported()
    {
        FakePort port;
        port.present = {1};
        port.denied.insert(2, DeniedDevice{"/dev/ttyUSB0", "dialout"});
        PortConfig config;
        const DiscoveryReport report = FindComPorts(port, config);
        QCOMPARE(config.PortList, QStringList{"COM1"});
        QCOMPARE(report.denied.size(), 1);
        QCOMPARE(report.denied.first().group, QStringLiteral("dialout"));
    }

    void applyTakesTheSelections_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("portNumber");
        QTest::newRow("COM12") << "57600"
                               << "COM12" << 57600 << 12;
        QTest::newRow("nothing selected") << ""
                                          << "" << 0 << 0;
    }
    void applyTakesTheSelections()
    {
        QFETCH(QString, rate);
        QFETCH(QString, entry);
        QFETCH(int, bitRate);
        QFETCH(int, portNumber);
        FakePort port;
        port.present = {12};
        PortConfig config;
        ApplyPortSettings(port, config, rate, entry);
        QCOMPARE(config.BitRate, bitRate);
        QCOMPARE(config.PortNumber, int16_t(portNumber));
        QCOMPARE(port.PortOpen(), portNumber == 12);
        QCOMPARE(port.CommPort(), int16_t(portNumber));
    }

    void discoveryOverRealPorts()
    {
        PtyFarEnd com2, com3, com5;
        StoreRig rig({{2, com2.path()}, {3, com3.path()}, {5, com5.path()}});
        rig.mapPort(7, rig.filePath("ttyUSB7")); // unplugged adapter

        SerialCommPort port(&rig.map, servo::kCommandSize);
        SerialCommPort otherProgram(&rig.map, servo::kCommandSize);
        otherProgram.setCommPort(5);
        otherProgram.setSettings("9600,N,8,1");
        otherProgram.setPortOpen(true);
        QVERIFY(otherProgram.PortOpen());

        PortConfig config;
        config.PortNumber = 3;
        QVERIFY(fncInitializeComPort(port, 4000, 3));
        DiscoveryReport report = FindComPorts(port, config);
        QCOMPARE(config.PortList, (QStringList{"COM2", "COM3", "COM5"}));
        QCOMPARE(report.held, QList<int16_t>{5});
        // Own port back on COM3 with its settings; the probed COM2 let go of.
        QVERIFY(port.PortOpen());
        QCOMPARE(port.CommPort(), int16_t(3));
        QCOMPARE(com3.lineSettings().speed, 4000u);
        SerialCommPort probe(&rig.map, servo::kCommandSize);
        probe.setCommPort(2);
        probe.setPortOpen(true);
        QVERIFY(probe.PortOpen());
        probe.setPortOpen(false);

        // A second run replaces the list: COM5 is free now, COM2 unplugged.
        otherProgram.setPortOpen(false);
        rig.unmapPort(2);
        FindComPorts(port, config);
        QCOMPARE(config.PortList, (QStringList{"COM3", "COM5"}));
        QVERIFY(port.PortOpen());
    }

    void newDevicesGetTheLowestFreeNumbers()
    {
        // The user's own entry for COM1 stands.
        StoreRig rig({{1, "/dev/ttyS1"}, {3, "/dev/ttyUSB0"}},
                     {
                         {"/dev/ttyS0", {}, {}, {}, {}},
                         {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0",
                          "FT232R", "FTDI", "A1"},
                         {"/dev/ttyACM0", {}, {}, {}, {}},
                     });
        PortMap &map = rig.map;
        QList<SerialDevice> &present = rig.present;
        map.assignNewDevices();
        QCOMPARE(map.devicePath(1), QStringLiteral("/dev/ttyS1"));
        QCOMPARE(map.devicePath(2), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(map.devicePath(3), QStringLiteral("/dev/ttyUSB0")); // already named
        QCOMPARE(map.devicePath(4), QStringLiteral("/dev/ttyACM0"));
        QVERIFY(map.devicePath(5).isEmpty());

        // A new adapter: its stable name goes in, and it keeps its number when
        // unplugged and plugged in again.
        present.append({"/dev/ttyUSB1", "/dev/serial/by-id/usb-Prolific-if00", {}, {}, {}});
        map.assignNewDevices();
        QCOMPARE(map.devicePath(5), QStringLiteral("/dev/serial/by-id/usb-Prolific-if00"));
        present.removeLast();
        map.assignNewDevices();
        present.append({"/dev/ttyUSB1", "/dev/serial/by-id/usb-Prolific-if00", {}, {}, {}});
        map.assignNewDevices();
        QCOMPARE(map.devicePath(5), QStringLiteral("/dev/serial/by-id/usb-Prolific-if00"));
        QVERIFY(map.devicePath(6).isEmpty());
    }

    void deviceOrder()
    {
        QList<SerialDevice> devices;
        for (const char *p : {"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS10", "/dev/ttyUSB0",
                              "/dev/ttyS2", "/dev/ttyAMA0"})
            devices.append({p, {}, {}, {}, {}});
        QStringList order;
        for (const SerialDevice &d : sortSerialDevices(devices))
            order << d.path;
        QCOMPARE(order, (QStringList{"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyUSB1",
                                     "/dev/ttyACM0", "/dev/ttyAMA0"}));
    }
};

QTEST_GUILESS_MAIN(TestPortRoutines)
#include "tst_portroutines.moc"
