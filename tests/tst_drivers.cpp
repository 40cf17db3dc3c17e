// SPDX-License-Identifier: MIT
// The port layer and the program on the kernel's own serial drivers: a 16550A
// UART (ttyS1, 8250 driver) and an FTDI USB adapter (ttyUSB0, ftdi_sio) in the
// guest that tools/vmserial/vmrig.py boots. Runs inside that guest only; the
// far end of each line is recorded on the host into the rig's share, and the
// rig unplugs and replugs the adapter when asked.
#include "desktop.h"
#include "portrig.h"
#include "ptyfarend.h"
#include "serial/portroutines.h"
#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "settings/settingskeys.h"
#include "storerig.h"
#include "textreadout.h"
#include "ui/frmportsettings.h"
#include "ui/servoio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

using namespace desktop;

namespace
{

QString share()
{
    const QString dir = qEnvironmentVariable("QUORVANE_VMRIG", QStringLiteral("/run/vmrig"));
    return QFileInfo::exists(dir + QStringLiteral("/far")) ? dir : QString();
}

// One line's far end: what the rig recorded from QEMU's side of it.
class GuestFarEnd
{
public:
    explicit GuestFarEnd(const QString &name) : m_path(share() + QStringLiteral("/far/") + name)
    {
        clear();
    }
    QByteArray all() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray data() const { return all().mid(m_from); }
    void clear() { m_from = all().size(); }
    // Waits until nothing has come for quietMs, running the event loop.
    void waitQuiet(int quietMs, int timeoutMs) const
    {
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        qsizetype size = all().size();
        while (quiet.elapsed() < quietMs && total.elapsed() < timeoutMs) {
            QTest::qWait(50);
            if (const qsizetype now = all().size(); now != size) {
                size = now;
                quiet.restart();
            }
        }
    }
    // "channel:position " for each pair, or why the stream is not whole pairs.
    QString pairs() const
    {
        const QByteArray d = data();
        QString text;
        for (qsizetype i = 0; i + 1 < d.size(); i += 2) {
            if (uint8_t(d[i]) > 7)
                return QStringLiteral("bad channel byte in ") + QString::fromLatin1(d.toHex(' '));
            text += QStringLiteral("%1:%2 ").arg(uint8_t(d[i])).arg(uint8_t(d[i + 1]));
        }
        if (d.size() % 2)
            text += QStringLiteral("half a command");
        return text.trimmed();
    }

private:
    QString m_path;
    qsizetype m_from = 0;
};

bool g_unplugged = false;

// Asks the rig on the host to pull the adapter out or plug it back in.
bool plug(const QString &what)
{
    static int n = 0;
    const QString req = share() + QStringLiteral("/req/%1-%2").arg(::getpid()).arg(++n);
    QFile f(req + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly) || f.write(what.toLatin1()) < 0)
        return false;
    f.close();
    if (!QFile::rename(req + QStringLiteral(".part"), req))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        if (QFile::exists(req + QStringLiteral(".done"))) {
            g_unplugged = what == QLatin1String("unplug");
            return true;
        }
        if (QFile::exists(req + QStringLiteral(".failed")))
            return false;
        QTest::qWait(20);
    }
    return false;
}

// The line settings a device has now, read on a descriptor of our own (root
// passes the program's TIOCEXCL).
QString lineSettings(const QString &device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("cannot open");
    struct termios2 t {
    };
    const bool ok = ::ioctl(fd, TCGETS2, &t) == 0;
    ::close(fd);
    if (!ok)
        return QStringLiteral("cannot read");
    QString s = QString::number(t.c_ospeed);
    s += (t.c_cflag & CSIZE) == CS8 ? " 8" : " not8";
    s += (t.c_cflag & PARENB) ? "E" : "N";
    s += (t.c_cflag & CSTOPB) ? "2" : "1";
    if (t.c_cflag & CRTSCTS)
        s += " rtscts";
    if (t.c_iflag & (IXON | IXOFF))
        s += " xonxoff";
    if (t.c_oflag & OPOST)
        s += " opost";
    return s;
}

// The device nodes a process has open; a node whose device went shows with
// " (deleted)".
QStringList openNodes(qint64 pid)
{
    QStringList nodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(QLatin1String("/dev/tty")))
            nodes << target;
    }
    return nodes;
}

bool holds(qint64 pid, const QString &node)
{
    return openNodes(pid).contains(node);
}
// The read timer a device's terminal has: start-up ends by setting it.
int readTimer(const QString &device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    struct termios2 t {
    };
    const bool ok = fd >= 0 && ::ioctl(fd, TCGETS2, &t) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? t.c_cc[VTIME] : -1;
}

// What a failed wait for the program to take a node again shows.
QByteArray nodesSeen(qint64 pid)
{
    return ("the program holds " + openNodes(pid).join(' ') + "; /dev has " +
            QDir("/dev").entryList({"ttyUSB*"}, QDir::System).join(' '))
        .toLocal8Bit();
}
bool holdsAnyAdapter(qint64 pid)
{
    return !openNodes(pid).filter(QStringLiteral("/dev/ttyUSB")).isEmpty();
}

// User and system CPU time of a process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// The link udev makes for an adapter, from the USB device's own strings.
QString byIdName(const QString &tty)
{
    const QString usb =
        QFileInfo(QStringLiteral("/sys/class/tty/%1/device/../..").arg(tty)).canonicalFilePath();
    const auto attr = [&](const char *name) {
        QFile f(usb + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
    };
    QString id = attr("manufacturer") + QLatin1Char('_') + attr("product") + QLatin1Char('_') +
                 attr("serial");
    id.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral("/dev/serial/by-id/usb-%1-if00-port0").arg(id);
}

struct Device {
    const char *driver;
    const char *node;
    const char *farEnd;
};
const Device kDevices[] = {{"16550A", "/dev/ttyS1", "ttyS1"},
                           {"ftdi_sio", "/dev/ttyUSB0", "ttyUSB"}};

} // namespace

class TestDrivers : public QObject
{
    Q_OBJECT
    XServer m_x;

    void devices()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("farEnd");
        for (const Device &d : kDevices)
            QTest::newRow(d.driver) << d.node << d.farEnd;
    }

    // Waits until the program has opened the device and finished starting
    // (its last step sets the read time-outs: VTIME 1 at 9600 bit/s).
    static bool settledOn(MainProgram &program, const QString &node)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            if (holds(program.pid(), node) && readTimer(node) == 1)
                return true;
            QTest::qWait(50);
        }
        qWarning("%s", nodesSeen(program.pid()).constData());
        return false;
    }

    // Waits for the program to let go of the adapter just pulled out, and
    // says how long that took after the kernel removed its node. Nothing is
    // written meanwhile: only a watch on the descriptor sees it go (a program
    // that notices at its next write holds the dead descriptor for ever).
    static bool letGo(MainProgram &program)
    {
        QElapsedTimer t;
        t.start();
        while (QFileInfo::exists("/dev/ttyUSB0") && t.elapsed() < 5000)
            QTest::qWait(5);
        const qint64 gone = t.elapsed();
        while (t.elapsed() < gone + 5000) {
            if (!holdsAnyAdapter(program.pid())) {
                qInfo("node gone %lld ms after the unplug, let go of %lld ms later", gone,
                      t.elapsed() - gone);
                return true;
            }
            QTest::qWait(5);
        }
        return false;
    }

    // Turns a knob on a running program and returns what reached the far end.
    static QString turn(MainProgram &program, GuestFarEnd &far, int knob, const QStringList &keys)
    {
        far.clear();
        program.focus(program.main);
        program.click(program.knobCentre(knob));
        program.keys(keys);
        far.waitQuiet(500, 8000);
        return far.pairs();
    }

private slots:
    void initTestCase()
    {
        if (share().isEmpty())
            QSKIP("runs in the guest of tools/vmserial/vmrig.py");
        for (const Device &d : kDevices)
            QVERIFY2(QFileInfo::exists(QString::fromLatin1(d.node)), d.node);
        QVERIFY2(m_x.start(), "no X server");
    }

    // A test that failed with the adapter out leaves it plugged in for the next.
    void cleanup()
    {
        if (g_unplugged && plug("replug"))
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists("/dev/ttyUSB0"), 10000);
    }

    // Every rate the dialog offers, set on the device as 8N1 without flow
    // control, and a command's two bytes exactly at the far end.
    void everyRateOnTheDevice_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("farEnd");
        QTest::addColumn<int>("rate");
        for (const Device &d : kDevices)
            for (const QString &rate : frmPortSettings::bitRates())
                QTest::addRow("%s %s", d.driver, qPrintable(rate))
                    << d.node << d.farEnd << rate.toInt();
    }
    void everyRateOnTheDevice()
    {
        QFETCH(QString, node);
        QFETCH(QString, farEnd);
        QFETCH(int, rate);
        PortRig rig;
        GuestFarEnd far(farEnd);
        rig.mapPort(1, node);
        QVERIFY(fncInitializeComPort(*rig.port, rate, 1));
        QCOMPARE(lineSettings(node), QString::number(rate) + " 8N1");
        const int value = 25 + rate % 201;
        rig.send(4, value);
        rig.send(8, 225);
        far.waitQuiet(300, 5000);
        QCOMPARE(far.pairs(), QStringLiteral("3:%1 7:225").arg(value));
        rig.port->setPortOpen(false);
        QVERIFY(!holds(::getpid(), node));
    }

    void heldByAnotherProgram_data() { devices(); }
    void heldByAnotherProgram()
    {
        QFETCH(QString, node);
        QFETCH(QString, farEnd);
        PortRig rig;
        GuestFarEnd far(farEnd);
        rig.mapPort(1, node);
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 1));
        auto other = rig.makePort(); // another program, as far as the lock goes
        QVERIFY(!fncInitializeComPort(*other, 4800, 1));
        QCOMPARE(other->lastError(), CommError::PortAlreadyOpen);
        QCOMPARE(lineSettings(node), QStringLiteral("9600 8N1"));
        rig.send(2, 99);
        far.waitQuiet(300, 5000);
        QCOMPARE(far.pairs(), QStringLiteral("1:99"));
    }

    // Closing at 300 bit/s with a long queue is bounded and hands over whole
    // commands only.
    void closeWithAQueue_data() { devices(); }
    void closeWithAQueue()
    {
        QFETCH(QString, node);
        QFETCH(QString, farEnd);
        PortRig rig;
        GuestFarEnd far(farEnd);
        rig.mapPort(1, node);
        QVERIFY(fncInitializeComPort(*rig.port, 300, 1));
        SetPortTimeouts(*rig.port, 300);
        for (int i = 0; i < 400; ++i)
            rig.send(1 + i % 8, 25 + i % 201);
        QElapsedTimer closing;
        closing.start();
        rig.port->setPortOpen(false);
        // A stuck close would take the driver's closing_wait, 30 s.
        QVERIFY2(closing.elapsed() < 15000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!holds(::getpid(), node));
        far.waitQuiet(500, 5000);
        const QString sent = far.pairs();
        QVERIFY2(!sent.contains(QLatin1String("bad")) && !sent.contains(QLatin1String("half")),
                 qPrintable(sent));
    }

    // Which devices a first look numbers: the UARTs the kernel found and the
    // adapter, never the ttyS placeholders without a chip; the adapter keeps
    // its number over an unplug.
    void discoveryOnTheRealSysfs()
    {
        QTemporaryDir dir;
        QSettings store(dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat);
        PortMap map(store, QString(keys::kPortsGroup), presentSerialDevices);
        QVERIFY(map.assignNewDevices());
        QStringList entries;
        for (int n = 1; n <= 16; ++n)
            if (!map.devicePath(n).isEmpty())
                entries << QStringLiteral("COM%1=%2").arg(n).arg(map.devicePath(n));
        QCOMPARE(entries.join(' '),
                 QStringLiteral("COM1=/dev/ttyS0 COM2=/dev/ttyS1 COM3=/dev/ttyUSB0"));

        QVERIFY(plug("unplug"));
        QTRY_VERIFY(!QFileInfo::exists("/dev/ttyUSB0"));
        QVERIFY(map.assignNewDevices());
        QVERIFY(plug("replug"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists("/dev/ttyUSB0"), 10000);
        QVERIFY(map.assignNewDevices());
        QCOMPARE(map.devicePath(3), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(map.devicePath(4), QString());
    }

    // A first run writes the [Ports] section from what it found.
    void firstRunWritesThePorts()
    {
        MainProgram program("");
        program.startDetached();
        QTRY_VERIFY_WITH_TIMEOUT(program.ini().contains("COM3=/dev/ttyUSB0"), 20000);
        const QByteArray ini = program.ini();
        QVERIFY2(ini.contains("COM2=/dev/ttyS1\n"), ini.constData());
        QVERIFY2(!ini.contains("ttyS2"), ini.constData());
    }

    // The real program, COM1 on the device: a knob's exact pairs, and the
    // settings saved when it is closed.
    void programOnTheDevice_data() { devices(); }
    void programOnTheDevice()
    {
        QFETCH(QString, node);
        QFETCH(QString, farEnd);
        GuestFarEnd far(farEnd);
        MainProgram program(iniFor({{1, node}}, 9600, 1));
        program.start();
        QVERIFY(settledOn(program, node));
        QVERIFY(visibleWindows("^Quorvane$").isEmpty());
        QTRY_COMPARE(lineSettings(node), QStringLiteral("9600 8N1"));
        QVERIFY(far.data().isEmpty());
        const QString got = turn(program, far, 3, {"Right", "Right", "Left", "End"});
        QCOMPARE(got, QStringLiteral("2:126 2:127 2:126 2:225"));
        QCOMPARE(program.readout(3), QStringLiteral("225"));
        requestClose(program.main);
        QVERIFY(program.waitForEnd());
        const QByteArray ini = program.ini();
        QVERIFY2(ini.contains("BitRate=9600\n") && ini.contains("PortNumber=1\n"), ini.constData());
    }

    // The adapter pulled out while the program runs: noticed and let go of at
    // once, told once, no spinning; knobs turned meanwhile go out once when
    // the adapter is back, then new steps.
    void adapterUnpluggedWhileRunning()
    {
        GuestFarEnd far("ttyUSB");
        MainProgram program(iniFor({{1, "/dev/ttyUSB0"}}, 9600, 1));
        program.start();
        QVERIFY(settledOn(program, "/dev/ttyUSB0"));
        QCOMPARE(turn(program, far, 1, {"Right"}), QStringLiteral("0:126"));

        QVERIFY(plug("unplug"));
        // Nothing is written: only a watch on the descriptor can see it go.
        QVERIFY(letGo(program));
        QVERIFY(waitForWindow("^Quorvane$", 5000) != 0);
        const qint64 before = cpuTicks(program.pid());
        QTest::qWait(2000);
        const qint64 spent = cpuTicks(program.pid()) - before;
        QVERIFY2(spent < 50, qPrintable(QStringLiteral("%1 ticks in 2 s").arg(spent)));

        program.click(program.knobCentre(1));
        program.keys({"Right", "Right"});
        program.click(program.knobCentre(6));
        program.keys({"End", "Left"});
        QTest::qWait(300);
        QCOMPARE(visibleWindows("^Quorvane$").size(), 1); // one box for one loss
        far.clear();
        QVERIFY(plug("replug"));
        QTRY_VERIFY2_WITH_TIMEOUT(holds(program.pid(), "/dev/ttyUSB0"), nodesSeen(program.pid()),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows("^Quorvane$").isEmpty(), 5000);
        far.waitQuiet(500, 5000);
        QCOMPARE(far.pairs(), QStringLiteral("0:128 5:224"));
        QCOMPARE(turn(program, far, 1, {"End"}), QStringLiteral("0:225"));
        requestClose(program.main);
        QVERIFY(program.waitForEnd());
    }

    // Out and back in with no knob turned: let go of at once, the adapter
    // returns under its old name, and the program takes it again.
    void adapterUnpluggedAndBackWithNoKnobTurned()
    {
        GuestFarEnd far("ttyUSB");
        MainProgram program(iniFor({{1, "/dev/ttyUSB0"}}, 9600, 1));
        program.start();
        QVERIFY(settledOn(program, "/dev/ttyUSB0"));
        QVERIFY(plug("unplug"));
        QVERIFY(letGo(program));
        QVERIFY(plug("replug"));
        QTRY_VERIFY2_WITH_TIMEOUT(holds(program.pid(), "/dev/ttyUSB0"), nodesSeen(program.pid()),
                                  10000);
        QVERIFY(!QFileInfo::exists("/dev/ttyUSB1"));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows("^Quorvane$").isEmpty(), 5000);
        QCOMPARE(turn(program, far, 2, {"Right"}), QStringLiteral("1:126"));
        requestClose(program.main);
        QVERIFY(program.waitForEnd());
    }

    // The adapter comes back under another name (its old one still held
    // elsewhere): a COM entry that is its by-id link follows it there.
    void byIdLinkFollowsTheAdapter()
    {
        const QString link = byIdName("ttyUSB0");
        QVERIFY(QDir().mkpath("/dev/serial/by-id"));
        QFile::remove(link);
        QVERIFY2(QFile::link("../../ttyUSB0", link), qPrintable(link));
        GuestFarEnd far("ttyUSB");
        MainProgram program(iniFor({{1, link}}, 9600, 1));
        program.start();
        QVERIFY(settledOn(program, "/dev/ttyUSB0"));
        QCOMPARE(turn(program, far, 1, {"Right"}), QStringLiteral("0:126"));

        int holder = ::open("/dev/ttyUSB0", O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(holder >= 0);
        QVERIFY(plug("unplug"));
        QVERIFY(letGo(program));
        QFile::remove(link); // udev takes the link away with the device
        QVERIFY(plug("replug"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists("/dev/ttyUSB1"), 10000);
        QCOMPARE(byIdName("ttyUSB1"), link);
        QVERIFY(QFile::link("../../ttyUSB1", link));
        ::close(holder);
        QTRY_VERIFY2_WITH_TIMEOUT(holds(program.pid(), "/dev/ttyUSB1"), nodesSeen(program.pid()),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows("^Quorvane$").isEmpty(), 5000);
        QCOMPARE(turn(program, far, 1, {"Right"}), QStringLiteral("0:127"));
        requestClose(program.main);
        QVERIFY(program.waitForEnd());
        QFile::remove(link);
        // Leave the adapter as ttyUSB0 for whatever runs next.
        QVERIFY(plug("unplug"));
        QVERIFY(plug("replug"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists("/dev/ttyUSB0"), 10000);
    }
};

QTEST_MAIN(TestDrivers)
#include "tst_drivers.moc"
