// SPDX-License-Identifier: MIT
// The port layer's decisions, without a device: the unplug watch on a clock
// the test holds, what a refused open means, and when the device lookup
// looks for devices.
#include "serial/devicelookup.h"
#include "serial/portopening.h"
#include "serial/unplugwatch.h"
#include "storerig.h"

#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QSerialPort::SerialPortError)
Q_DECLARE_METATYPE(CommError)

class TestPortLogic : public QObject
{
    Q_OBJECT
private slots:
    void unplugWatch_data()
    {
        QTest::addColumn<QString>("script");
        // "error R 0 lost": a ResourceError at 0 ms with the port open, which
        // the watch reports; "error W 0 closed ignored": a WriteError on a
        // closed port; "tick 500 wait": the watch's timer at 500 ms; "clear":
        // the port reopened, or opened or closed by the user.
        QTest::newRow("an adapter pulled out is reported once")
            << "error R 0 open lost; error W 5 open ignored; error R 9 open ignored";
        QTest::newRow("a write that fails means the same") << "error W 0 open lost";
        QTest::newRow("other errors are not an unplugged adapter")
            << "error T 0 open ignored; error P 0 open ignored; error O 0 open ignored";
        QTest::newRow("a closed port has nothing to lose") << "error R 0 closed ignored";
        QTest::newRow("nothing lost, nothing to watch") << "tick 1000 stop";
        QTest::newRow("a look a second, from the loss on")
            << "error R 100 open lost; tick 600 wait; tick 1100 look; tick 1600 wait; "
               "tick 2100 look; tick 3500 look; tick 4400 wait; tick 4500 look";
        QTest::newRow("back and reopened: the watch ends")
            << "error R 0 open lost; tick 1000 look; clear; tick 2000 stop";
        QTest::newRow("lost again after coming back: reported again")
            << "error R 0 open lost; tick 1000 look; clear; error R 1500 open lost; "
               "tick 2000 wait; tick 2500 look";
    }
    void unplugWatch()
    {
        QFETCH(QString, script);
        const UnplugWatch::Clock::time_point zero{};
        UnplugWatch watch;
        for (const QString &event : script.split(QLatin1Char(';'))) {
            const QStringList w = event.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (w[0] == QLatin1String("clear")) {
                watch.clear();
                QVERIFY(!watch.lost());
                continue;
            }
            QString got;
            if (w[0] == QLatin1String("error")) {
                const QHash<QString, QSerialPort::SerialPortError> kinds{
                    {"R", QSerialPort::ResourceError},
                    {"W", QSerialPort::WriteError},
                    {"T", QSerialPort::TimeoutError},
                    {"P", QSerialPort::PermissionError},
                    {"O", QSerialPort::OpenError}};
                const bool before = watch.lost();
                got = watch.deviceFailed(kinds.value(w[1]), w[3] == QLatin1String("open"),
                                         zero + std::chrono::milliseconds(w[2].toInt()))
                          ? QStringLiteral("lost")
                          : QStringLiteral("ignored");
                QCOMPARE(watch.lost(), before || got == QLatin1String("lost"));
            } else {
                switch (watch.next(zero + std::chrono::milliseconds(w[1].toInt()))) {
                case UnplugWatch::Next::Stop:
                    got = QStringLiteral("stop");
                    break;
                case UnplugWatch::Next::Wait:
                    got = QStringLiteral("wait");
                    break;
                case UnplugWatch::Next::Look:
                    got = QStringLiteral("look");
                    break;
                }
            }
            QCOMPARE(QStringList(w.mid(0, w.size() - 1) << got).join(QLatin1Char(' ')),
                     w.join(QLatin1Char(' ')));
        }
    }

    void openErrors_data()
    {
        QTest::addColumn<QSerialPort::SerialPortError>("qt");
        QTest::addColumn<CommError>("error");
        // The device passed its checks before the open was tried.
        QTest::newRow("held: a lock file or an exclusive open")
            << QSerialPort::PermissionError << CommError::PortAlreadyOpen;
        QTest::newRow("a rate the device cannot do")
            << QSerialPort::UnsupportedOperationError << CommError::BadSettings;
        QTest::newRow("gone meanwhile")
            << QSerialPort::DeviceNotFoundError << CommError::InvalidPort;
        QTest::newRow("a ttyS node with no UART")
            << QSerialPort::ResourceError << CommError::InvalidPort;
        QTest::newRow("anything else") << QSerialPort::OpenError << CommError::InvalidPort;
    }
    void openErrors()
    {
        QFETCH(QSerialPort::SerialPortError, qt);
        QFETCH(CommError, error);
        QCOMPARE(openErrorFor(qt), error);
    }

    void lookupScans_data()
    {
        QTest::addColumn<bool>("entry");   // the store names a device for COM1
        QTest::addColumn<bool>("present"); // a device is attached
        QTest::addColumn<int>("scans");    // looking up COM1 twice, then listing
        QTest::addColumn<bool>("found");

        QTest::newRow("later run") << true << true << 1 << true;
        QTest::newRow("first run, a device attached") << false << true << 1 << true;
        QTest::newRow("first run, no device") << false << false << 1 << false;
    }
    void lookupScans()
    {
        QFETCH(bool, entry);
        QFETCH(bool, present);
        QFETCH(int, scans);
        QFETCH(bool, found);
        StoreRig rig;
        const QString node = rig.filePath(QStringLiteral("ttyUSB0"));
        if (present)
            rig.present = {SerialDevice{node, {}, {}, {}, {}}};
        if (entry)
            rig.mapPort(1, node);
        DeviceLookup lookup(&rig.map);
        QCOMPARE(lookup.devicePath(1), found ? node : QString());
        QCOMPARE(lookup.devicePath(1), found ? node : QString()); // once a run, not per open
        lookup.refreshPortNames(); // the dialog's list, in the same pass
        QCOMPARE(rig.scans, scans);
        // After the event loop has run, listing looks again.
        QCoreApplication::processEvents();
        lookup.refreshPortNames();
        QCOMPARE(rig.scans, scans + 1);
    }
};

QTEST_MAIN(TestPortLogic)
#include "tst_portlogic.moc"
