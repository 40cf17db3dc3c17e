// SPDX-License-Identifier: MIT
// The port layer against real pseudo-terminals: what reaches the far end, the
// line settings it sees, and how refusals and a stalled or vanished device behave.
#include "portrig.h"
#include "ptyfarend.h"
#include "serial/device.h"
#include "serial/portroutines.h"
#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "storerig.h"
#include "textreadout.h"
#include "ui/servoio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// A process whose controlling terminal is the given pty, as a shell's is in a
// terminal window; ended at the latest when it goes out of scope.
class Session
{
public:
    explicit Session(const QString &tty)
    {
        m_process.setStandardInputFile(tty);
        m_process.start("setsid", {"--ctty", "sleep", "60"});
    }
    ~Session() { end(); }

    // Until setsid has taken the terminal, the pty is still free.
    bool hasTakenItsTerminal()
    {
        return m_process.waitForStarted() && QTest::qWaitFor([this] {
                   return QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_process.processId()))
                       .symLinkTarget()
                       .endsWith("/sleep");
               });
    }
    void end()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// The settings a far end's terminal has, in one text, to compare before and after.
QString settingsText(const PtyFarEnd::LineSettings &s)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(s.speed)
        .arg(s.dataBits)
        .arg(s.parity)
        .arg(s.twoStopBits)
        .arg(s.rtsCts)
        .arg(s.xonXoff)
        .arg(s.outputProcessing)
        .arg(s.vmin)
        .arg(s.vtime);
}

// The lock a running board keeps beside its link; it goes when the board does.
class BoardLock
{
public:
    explicit BoardLock(const QString &path) : m_path(QFile::encodeName(path)) {}
    ~BoardLock() { release(); }
    bool hold()
    {
        m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock lock {
        };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
    }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT
private slots:
    void commandsReachTheFarEndExactly()
    {
        PortRig rig;
        PtyFarEnd far;
        QVERIFY(far.ok());
        rig.mapPort(3, far.path());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 3));
        rig.send(3, 140);
        far.waitQuiet(100, 3000);
        QCOMPARE(far.data().toHex(' '), QByteArray("02 8c"));

        far.clear();
        rig.send(1, 100);
        rig.send(2, 200);
        far.waitQuiet(100, 3000);
        QCOMPARE(far.data().toHex(' '), QByteArray("00 64 01 c8"));
    }

    // Start-up opens the saved port, then lists the ports for the dialog: one
    // look for devices, on a first run (no entry for the port yet) as later.
    void startUpLooksForDevicesOnce_data()
    {
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("first run") << true;
        QTest::newRow("later run") << false;
    }

    void startUpLooksForDevicesOnce()
    {
        QFETCH(bool, firstRun);
        PtyFarEnd far;
        QVERIFY(far.ok());
        PortRig rig;
        rig.present = {SerialDevice{far.path(), {}, {}, {}, {}}};
        if (!firstRun)
            rig.mapPort(1, far.path());
        PortConfig config;
        config.BitRate = 9600;
        config.PortNumber = 1;
        QVERIFY(fncInitializeComPort(*rig.port, config.BitRate, config.PortNumber));
        FindComPorts(*rig.port, config);
        QCOMPARE(rig.scans, 1);
        QCOMPARE(config.PortList, QStringList{"COM1"});
        QVERIFY(rig.port->PortOpen());

        // The dialog's load later on looks again.
        QCoreApplication::processEvents();
        FindComPorts(*rig.port, config);
        QCOMPARE(rig.scans, 2);
    }

    void lineSettings_data()
    {
        QTest::addColumn<int>("rate");
        for (int rate : {300, 600, 4000, 9600, 20000, 115200})
            QTest::newRow(qPrintable(QString::number(rate))) << rate;
    }
    void lineSettings()
    {
        QFETCH(int, rate);
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(1, far.path());
        QVERIFY(fncInitializeComPort(*rig.port, rate, 1));
        QCOMPARE(rig.port->Settings(), QString::number(rate) + QStringLiteral(",N,8,1"));
        const PtyFarEnd::LineSettings s = far.lineSettings();
        QCOMPARE(s.speed, uint32_t(rate));
        // (Data bits and parity are not checked: a pty keeps 8N whatever is asked.)
        QVERIFY(!s.twoStopBits);
        QVERIFY(!s.rtsCts);
        QVERIFY(!s.xonXoff);
        QVERIFY(!s.outputProcessing);
        QCOMPARE(rig.port->OutBufferSize, int16_t(1024));
        QCOMPARE(rig.port->InBufferSize, int16_t(1024));
    }

    void reinitialisingMovesToTheNewPort()
    {
        PortRig rig;
        PtyFarEnd a, b;
        rig.mapPort(1, a.path());
        rig.mapPort(2, b.path());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 1));
        // The number cannot change under an open port.
        QVERIFY(!rig.port->setCommPort(2));
        QCOMPARE(rig.port->lastError(), CommError::NumberWhileOpen);

        QVERIFY(fncInitializeComPort(*rig.port, 4000, 2));
        QCOMPARE(rig.port->CommPort(), int16_t(2));
        QCOMPARE(b.lineSettings().speed, 4000u);
        rig.send(5, 99);
        b.waitQuiet(100, 3000);
        QCOMPARE(b.data().toHex(), QByteArray("0463"));
        QVERIFY(a.data().isEmpty());
        // The first port was let go of: someone else can have it now.
        auto other = rig.makePort();
        other->setCommPort(1);
        other->setPortOpen(true);
        QVERIFY(other->PortOpen());
    }

    void propertiesSurviveCloseAndOpen()
    {
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(2, far.path());
        QVERIFY(fncInitializeComPort(*rig.port, 4800, 2));
        rig.port->setPortOpen(false);
        rig.port->setPortOpen(false); // closing a closed port does nothing
        QVERIFY(!rig.port->PortOpen());
        rig.port->setPortOpen(true);
        QVERIFY(rig.port->PortOpen());
        QCOMPARE(far.lineSettings().speed, 4800u);
        QCOMPARE(rig.port->CommPort(), int16_t(2));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("number");
        QTest::addColumn<CommError>("error");
        QTest::newRow("no entry") << "none" << 9600 << 7 << CommError::InvalidPort;
        QTest::newRow("port 0") << "pty" << 9600 << 0 << CommError::InvalidPort;
        QTest::newRow("bit rate 0") << "pty" << 0 << 1 << CommError::BadSettings;
        QTest::newRow("bit rate 0, no node") << "missing" << 0 << 1 << CommError::InvalidPort;
        QTest::newRow("missing node") << "missing" << 9600 << 1 << CommError::InvalidPort;
        QTest::newRow("folder") << "folder" << 9600 << 1 << CommError::InvalidPort;
        QTest::newRow("/dev/null") << "null" << 9600 << 1 << CommError::InvalidPort;
        // Terminals that are no ports: never opened, nothing written.
        QTest::newRow("/dev/tty") << "/dev/tty" << 9600 << 1 << CommError::InvalidPort;
        QTest::newRow("/dev/ptmx") << "/dev/ptmx" << 9600 << 1 << CommError::InvalidPort;
        QTest::newRow("/dev/pts/ptmx") << "/dev/pts/ptmx" << 9600 << 1 << CommError::InvalidPort;
    }
    void refusals()
    {
        QFETCH(QString, what);
        QFETCH(int, rate);
        QFETCH(int, number);
        QFETCH(CommError, error);
        PortRig rig;
        PtyFarEnd far;
        const QString path = what == "pty"          ? far.path()
                             : what == "missing"    ? rig.filePath("ttyUSB9")
                             : what == "folder"     ? rig.dir.path()
                             : what == "null"       ? QStringLiteral("/dev/null")
                             : what.startsWith('/') ? what
                                                    : QString();
        if (!path.isEmpty())
            rig.mapPort(1, path);
        QVERIFY(!fncInitializeComPort(*rig.port, rate, int16_t(number)));
        QVERIFY(!rig.port->PortOpen());
        QCOMPARE(rig.port->lastError(), error);
        QCOMPARE(rig.port->hCommPort(), intptr_t(-1));
    }

    // The console aliases and the virtual consoles are terminals, but no
    // serial lines: refused with the reason for the dialog, and never opened
    // (the kernel reports every open of the node to a watch on it).
    void consolesAreRefusedUnopened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("watched"); // no other program opens it meanwhile
        QTest::newRow("/dev/console") << "/dev/console"
                                      << "the system console" << true;
        QTest::newRow("/dev/tty0") << "/dev/tty0"
                                   << "the active virtual console" << true;
        QTest::newRow("/dev/tty1") << "/dev/tty1"
                                   << "a virtual console" << true;
        QTest::newRow("/dev/tty") << "/dev/tty"
                                  << "the terminal of whoever runs the program" << false;
        QTest::newRow("/dev/ptmx") << "/dev/ptmx"
                                   << "the pseudo-terminal multiplexer" << false;
    }
    void consolesAreRefusedUnopened()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        QFETCH(bool, watched);
        if (!QFileInfo::exists(path))
            QSKIP("no such node on this machine");
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(path).constData(),
                                    IN_OPEN | IN_MODIFY | IN_ATTRIB) >= 0);
        PortRig rig;
        rig.mapPort(1, path);
        QVERIFY(!fncInitializeComPort(*rig.port, 9600, 1));
        QCOMPARE(rig.port->lastError(), CommError::InvalidPort);
        PortConfig config;
        FindComPorts(*rig.port, config);
        QVERIFY(!config.PortList.contains("COM1"));
        QCOMPARE(rig.port->whyNotAPort(1), path + " is " + why + ", not a serial line");
        char events[4096];
        if (watched)
            QCOMPARE(::read(watch, events, sizeof events), ssize_t(-1));
    }

    void regularFileIsRefusedUntouched()
    {
        PortRig rig;
        const QString path = rig.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
        file.close();
        const QDateTime before = QFileInfo(path).lastModified();
        rig.mapPort(1, path);
        QVERIFY(!fncInitializeComPort(*rig.port, 9600, 1));
        rig.send(1, 100);
        QCOMPARE(rig.port->lastError(), CommError::PortNotOpen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me\n"));
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    void heldPortIsReportedAs8005()
    {
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(4, far.path());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 4));
        auto other = rig.makePort(); // another program, as far as the lock goes
        QVERIFY(!fncInitializeComPort(*other, 9600, 4));
        QCOMPARE(int(other->lastError()), 8005);
        QCOMPARE(int(CommError::PortAlreadyOpen), 8005);
    }

    void noPermissionIsNot8005()
    {
        PtyFarEnd far;
        QProcess probe;
        const QString self = QCoreApplication::applicationFilePath();
        QTemporaryDir copyDir;
        if (::geteuid() == 0) {
            // Root opens anything: ask as a user outside the device's group,
            // from a copy that user can reach wherever the build tree lies.
            const QString copy = copyDir.filePath("probe");
            QVERIFY(QFile::copy(self, copy));
            const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
            QVERIFY(QFile::setPermissions(copyDir.path(), all));
            QVERIFY(QFile::setPermissions(copy, all));
            probe.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", copy,
                                    "--probe", far.path()});
        } else {
            QVERIFY(QFile::setPermissions(far.path(), QFileDevice::ReadOwner));
            probe.start(self, {"--probe", far.path()});
        }
        QVERIFY(probe.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
        QVERIFY2(out.startsWith(QStringLiteral("%1 ").arg(int(CommError::NoPermission))),
                 qPrintable(out + probe.readAllStandardError()));
        QVERIFY(out.section(' ', 1).size() > 0); // the group that may open it
    }

    void characterTime_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<float>("ms");
        const QList<QPair<int, float>> table{{300, 33},
                                             {1200, 8},
                                             {2400, 4},
                                             {4800, 2},
                                             {9600, 1},
                                             {19200, 1},
                                             {57600, 0},
                                             {115200, 0},
                                             {4000, 2},
                                             {800, 12},
                                             {20000, 0},
                                             {600, 17},
                                             // No rate at all: defined, and no time.
                                             {1, 10000},
                                             {0, 0},
                                             {-1, 0},
                                             {-9600, 0},
                                             {INT32_MIN, 0},
                                             {INT32_MAX, 0}};
        for (const auto &[rate, ms] : table)
            QTest::newRow(qPrintable(QString::number(rate))) << rate << ms;
    }
    void characterTime()
    {
        QFETCH(int, rate);
        QFETCH(float, ms);
        QCOMPARE(fncCharacterTime(rate), ms);
        const auto t = uint32_t(ms);
        QVERIFY(timing::timeoutsFor(rate) == (COMMTIMEOUTS{t, t, 1000, t, 1000}));
    }

    void timeoutsReachTheOpenPort()
    {
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(1, far.path());
        SetPortTimeouts(*rig.port, 9600); // closed: nothing changes
        QVERIFY(fncInitializeComPort(*rig.port, 300, 1));
        SetPortTimeouts(*rig.port, 9600);
        QVERIFY(rig.port->timeouts() == (COMMTIMEOUTS{1, 1, 1000, 1, 1000}));
        QCOMPARE(far.lineSettings().vmin, 1);
        QCOMPARE(far.lineSettings().vtime, 1);
        SetPortTimeouts(*rig.port, 115200); // no interval: VMIN 0, VTIME the total constant
        QCOMPARE(far.lineSettings().vmin, 0);
        QCOMPARE(far.lineSettings().vtime, 10);
        QVERIFY(fncInitializeComPort(*rig.port, 300, 2) == false); // COM2 names nothing
        QVERIFY(!rig.port->setTimeouts(COMMTIMEOUTS{}));
    }

    void stalledFarEndNeverSplitsOrLosesTheNewest()
    {
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(1, far.path());
        QVERIFY(fncInitializeComPort(*rig.port, 115200, 1));
        far.pause();
        int lastKnob = 0, lastValue = 0;
        for (int i = 0; i < 10000; ++i) {
            lastKnob = 1 + i % 8;
            lastValue = 25 + (i * 7) % 201;
            rig.send(lastKnob, lastValue);
            QVERIFY(rig.port->queuedBytes() <= 1024 + 2);
        }
        // The far end reads nothing for a while; the layer keeps its memory.
        for (int i = 0; i < 30; ++i) {
            QTest::qWait(50);
            QVERIFY(rig.port->queuedBytes() <= 1024 + 2);
        }
        far.resume();
        far.waitQuiet(300, 20000);
        bool whole = false;
        const auto pairs = far.pairs(&whole);
        QVERIFY(whole);
        QVERIFY(!pairs.empty());
        const PtyFarEnd::Pair expected{uint8_t(lastKnob - 1), uint8_t(lastValue)};
        QVERIFY(pairs.back() == expected);
        for (const auto &p : pairs)
            QVERIFY(p.position >= 25 && p.position <= 225);
    }

    void slowLineGetsTheNewestCommandLast()
    {
        // At 1200 bit/s the queue outruns the line: old commands are dropped,
        // the stream stays whole and the last command the user gave arrives.
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(1, far.path());
        QVERIFY(fncInitializeComPort(*rig.port, 1200, 1));
        for (int v = 25; v <= 225; ++v)
            rig.send(2, v);
        far.waitQuiet(500, 15000);
        bool whole = false;
        const auto pairs = far.pairs(&whole);
        QVERIFY(whole);
        QVERIFY(pairs.back() == (PtyFarEnd::Pair{1, 225}));
        // Fed at the line rate, the kernel never held the whole burst: commands
        // that waited past the write time-out were given up instead.
        QVERIFY(pairs.size() < 150);
    }

    void vanishedDeviceIsNoticedOnceAndComesBack()
    {
        PortRig rig;
        auto far = std::make_unique<PtyFarEnd>();
        rig.mapPort(2, far->path());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 2));
        QSignalSpy events(rig.port.get(), &CommControl::OnComm);
        far->hangUp();
        for (int i = 0; i < 50; ++i) {
            rig.send(1, 100 + i);
            QTest::qWait(5);
        }
        QTRY_VERIFY(!rig.port->PortOpen());
        QCOMPARE(events.count(), 1);
        QCOMPARE(rig.port->CommEvent(), int16_t(CommEventCode::DeviceLost));

        // The adapter is plugged in again (its stable name now leads to a new node).
        PtyFarEnd again;
        rig.mapPort(2, again.path());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 2));
        rig.send(8, 200);
        again.waitQuiet(100, 3000);
        QCOMPARE(again.data().toHex(), QByteArray("07c8"));
    }

    // A hang-up is noticed when it happens, with nothing written: the device
    // is let go of at once and reported once. Bytes the far end sends are no
    // hang-up, and are never left to wake the watch again and again.
    void hangUpIsNoticedWithoutAWrite()
    {
        PortRig rig;
        auto far = std::make_unique<PtyFarEnd>();
        rig.mapPort(2, far->path());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 2));
        QSignalSpy lost(rig.port.get(), &CommControl::deviceLost);
        QVERIFY(far->send(QByteArray(300, 'x')));
        QTest::qWait(300);
        QVERIFY(rig.port->PortOpen());
        QCOMPARE(lost.count(), 0);
        rig.send(1, 100);
        far->waitQuiet(100, 3000);
        QCOMPARE(far->data().toHex(), QByteArray("0064"));

        const QString node = QFileInfo(far->path()).canonicalFilePath();
        const auto holdsNode = [&] {
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
                if (fd.symLinkTarget() == node)
                    return true;
            return false;
        };
        QVERIFY(holdsNode());
        far->hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 1000);
        QVERIFY(!rig.port->PortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!holdsNode(), 1000);
        QTest::qWait(300);
        QCOMPARE(lost.count(), 1);
    }

    // A board killed with SIGKILL leaves its link and its lock file, but not
    // its hold on the lock; its pty number goes to whoever asks next. The
    // link is then followed neither at open nor by the watch for a lost port.
    void aBoardLinkIsFollowedOnlyWhileItsBoardLives()
    {
        PortRig rig;
        auto far = std::make_unique<PtyFarEnd>();
        const QString link = rig.filePath("board");
        QVERIFY(QFile::link(far->path(), link));
        rig.mapPort(1, link);
        BoardLock board(link + ".lock");
        QVERIFY(board.hold());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 1));
        QSignalSpy lost(rig.port.get(), &CommControl::deviceLost);
        QSignalSpy back(rig.port.get(), &CommControl::deviceReturned);

        board.release();
        far->hangUp();
        for (int i = 0; i < 20 && lost.isEmpty(); ++i) {
            rig.send(1, 100 + i);
            QTest::qWait(5);
        }
        QTRY_COMPARE(lost.count(), 1);
        // Someone else's pty where the link leads now.
        PtyFarEnd other;
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(other.path(), link));
        const QString before = settingsText(other.lineSettings());
        QTest::qWait(2500); // the watch looks every second
        QVERIFY(!rig.port->PortOpen());
        QCOMPARE(back.count(), 0);

        // Nor at open: the port is reported unavailable.
        QVERIFY(!fncInitializeComPort(*rig.port, 9600, 1));
        QCOMPARE(rig.port->lastError(), CommError::InvalidPort);
        QVERIFY(other.data().isEmpty());
        QCOMPARE(settingsText(other.lineSettings()), before);

        // A board running under that name again is followed.
        QVERIFY(board.hold());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 1));
        rig.send(8, 200);
        other.waitQuiet(300, 3000);
        QCOMPARE(other.data().toHex(), QByteArray("07c8"));
    }

    // What the port list's tooltips say behind each number: the device, what
    // the machine knows of it, and "virtual board" for a board's link.
    void portsAreDescribed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<bool>("aBoard");
        QTest::newRow("an adapter")
            << "adapter" << QStringList{"@", "FT232R USB UART", "FTDI"} << false;
        QTest::newRow("a running board")
            << "board" << QStringList{"@", "virtual board (quorvane-board) on /dev/pts/"} << true;
        QTest::newRow("a board that was killed")
            << "dead board" << QStringList{"@", "virtual board, not running"} << true;
        QTest::newRow("a link of the user's own") << "link" << QStringList{"@"} << false;
    }
    void portsAreDescribed()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, says);
        QFETCH(bool, aBoard);
        PortRig rig;
        PtyFarEnd far;
        QString path = far.path();
        BoardLock board(rig.filePath("board.lock"));
        if (kind == "adapter") {
            rig.present = {SerialDevice{path, {}, "FT232R USB UART", "FTDI", {}}};
        } else {
            path = rig.filePath("board");
            QVERIFY(QFile::link(far.path(), path));
            if (kind != "link")
                QVERIFY(board.hold());
            if (kind == "dead board")
                board.release(); // as SIGKILL leaves it: the file, no hold
        }
        rig.mapPort(2, path);
        rig.map.assignNewDevices(); // as the dialog's load does
        const QStringList lines = rig.port->describePort(2);
        QCOMPARE(lines.size(), says.size());
        for (qsizetype i = 0; i < says.size(); ++i)
            QVERIFY2(lines[i].startsWith(QString(says[i]).replace("@", path)),
                     qPrintable(lines[i]));
        QCOMPARE(lines.join('\n').contains("virtual board"), aBoard);
    }

    // A pty that a process has as its controlling terminal (a shell in a
    // terminal window) is somebody's session: never configured, never written.
    void someonesTerminalIsLeftAlone()
    {
        PortRig rig;
        PtyFarEnd far;
        Session session(far.path());
        QVERIFY(session.hasTakenItsTerminal());
        const QString before = settingsText(far.lineSettings());
        rig.mapPort(1, far.path());
        QVERIFY(!fncInitializeComPort(*rig.port, 4800, 1));
        QCOMPARE(rig.port->lastError(), CommError::PortAlreadyOpen);
        rig.send(1, 100);
        QTest::qWait(200);
        QVERIFY(far.data().isEmpty());
        QCOMPARE(settingsText(far.lineSettings()), before);

        // Its session over, it is a free pty like any other.
        session.end();
        QVERIFY(fncInitializeComPort(*rig.port, 4800, 1));
    }

    // A session started after a look that found the pty free is seen at the
    // next look: what was learnt about the machine's processes is not stale.
    void aSessionStartedAfterALookIsSeen()
    {
        PtyFarEnd far;
        QVERIFY(!inUseAsTerminal(far.path()));
        Session session(far.path());
        QVERIFY(session.hasTakenItsTerminal());
        QVERIFY(inUseAsTerminal(far.path()));
        session.end();
        QVERIFY(!inUseAsTerminal(far.path()));
    }

    void closingAStalledBurstIsBounded()
    {
        // A far end that stopped reading, its terminal's buffer full: closing at
        // 300 bit/s with a full queue gives the line one write time-out, not one
        // per queued byte, and what does leave is whole commands.
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(1, far.path());
        const int stuffer = ::open(QFile::encodeName(far.path()).constData(),
                                   O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(stuffer >= 0);
        QVERIFY(fncInitializeComPort(*rig.port, 300, 1));
        SetPortTimeouts(*rig.port, 300);
        far.pause();
        QTest::qWait(50);
        far.clear();
        qint64 stuffed = 0;
        const QByteArray zeros(256, '\0');
        for (ssize_t n; (n = ::write(stuffer, zeros.constData(), zeros.size())) > 0;)
            stuffed += n;
        ::close(stuffer);
        for (int i = 0; i < 600; ++i)
            rig.send(1 + i % 8, 25 + i % 201);
        QVERIFY(rig.port->queuedBytes() > 1000);

        QElapsedTimer closing;
        closing.start();
        rig.port->setPortOpen(false);
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
        far.resume();
        far.waitQuiet(500, 10000);
        const QByteArray sent = far.data().mid(stuffed);
        QCOMPARE(sent.size() % 2, 0);
    }

    void lostDeviceIsReopenedWhenItIsBack()
    {
        PortRig rig;
        auto far = std::make_unique<PtyFarEnd>();
        const QString link = rig.filePath("ttyUSB-A1"); // an adapter's stable name
        QVERIFY(QFile::link(far->path(), link));
        rig.mapPort(2, link);
        QVERIFY(fncInitializeComPort(*rig.port, 300, 2));
        SetPortTimeouts(*rig.port, 9600); // not what a fresh open would give 300 bit/s
        QSignalSpy lost(rig.port.get(), &CommControl::deviceLost);
        QSignalSpy back(rig.port.get(), &CommControl::deviceReturned);
        far->hangUp();
        for (int i = 0; i < 20; ++i) {
            rig.send(1, 100 + i);
            QTest::qWait(5);
        }
        QTRY_COMPARE(lost.count(), 1);
        QCOMPARE(lost.first().at(0).value<int16_t>(), int16_t(2));
        QCOMPARE(lost.first().at(1).toString(), link);
        QVERIFY(!rig.port->PortOpen());

        // Plugged in again: the same name leads to a new node.
        PtyFarEnd again;
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.path(), link));
        QTRY_VERIFY_WITH_TIMEOUT(rig.port->PortOpen(), 5000);
        QCOMPARE(back.count(), 1);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(again.lineSettings().speed, 300u);
        QVERIFY(rig.port->timeouts() == (COMMTIMEOUTS{1, 1, 1000, 1, 1000}));
        QCOMPARE(again.lineSettings().vtime, 1);
        rig.send(8, 200);
        again.waitQuiet(300, 3000);
        QCOMPARE(again.data().toHex(), QByteArray("07c8"));
    }

    // The device is back but cannot be opened at the first look (here another
    // program has it): the watch goes on looking and takes it once it can.
    void aFailedReopenKeepsWatching()
    {
        PortRig rig;
        auto far = std::make_unique<PtyFarEnd>();
        const QString link = rig.filePath("ttyUSB-A1");
        QVERIFY(QFile::link(far->path(), link));
        rig.mapPort(2, link);
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 2));
        QSignalSpy lost(rig.port.get(), &CommControl::deviceLost);
        QSignalSpy back(rig.port.get(), &CommControl::deviceReturned);
        far->hangUp();
        QTRY_COMPARE(lost.count(), 1);

        PtyFarEnd again;
        rig.mapPort(3, again.path());
        auto other = rig.makePort();
        QVERIFY(fncInitializeComPort(*other, 9600, 3));
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.path(), link));
        QTest::qWait(2500); // the watch looks every second
        QVERIFY(!rig.port->PortOpen());
        other->setPortOpen(false);
        QTRY_VERIFY_WITH_TIMEOUT(rig.port->PortOpen(), 5000);
        QCOMPARE(back.count(), 1);
        QCOMPARE(lost.count(), 1);
        rig.send(8, 200);
        again.waitQuiet(300, 3000);
        QCOMPARE(again.data().toHex(), QByteArray("07c8"));
    }

    void reopeningElsewhereCancelsTheWatch()
    {
        PortRig rig;
        auto far = std::make_unique<PtyFarEnd>();
        PtyFarEnd other;
        const QString link = rig.filePath("ttyUSB-A1");
        QVERIFY(QFile::link(far->path(), link));
        rig.mapPort(2, link);
        rig.mapPort(3, other.path());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 2));
        QSignalSpy back(rig.port.get(), &CommControl::deviceReturned);
        far->hangUp();
        rig.send(1, 100);
        QTRY_VERIFY(!rig.port->PortOpen());
        QVERIFY(fncInitializeComPort(*rig.port, 9600, 3)); // the user chose another port

        PtyFarEnd again;
        const uint32_t untouched = again.lineSettings().speed;
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.path(), link));
        QTest::qWait(2500);
        QCOMPARE(back.count(), 0);
        QCOMPARE(rig.port->CommPort(), int16_t(3));
        QVERIFY(untouched != 9600);
        QCOMPARE(again.lineSettings().speed, untouched); // never opened
    }

    void closingHandsOverWhatIsQueued()
    {
        PortRig rig;
        PtyFarEnd far;
        rig.mapPort(1, far.path());
        QVERIFY(fncInitializeComPort(*rig.port, 2400, 1));
        for (int v = 100; v < 110; ++v)
            rig.send(3, v);
        rig.port->setPortOpen(false); // no event loop ran: all of it was still queued
        far.waitQuiet(200, 3000);
        bool whole = false;
        const auto pairs = far.pairs(&whole);
        QVERIFY(whole);
        QCOMPARE(pairs.size(), size_t(10));
        QVERIFY(pairs.back() == (PtyFarEnd::Pair{2, 109}));
    }
};

// "--probe PATH": open PATH as COM1 and print the error number and the group
// named for it; the permission test runs this as an unprivileged user.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--probe") {
        PortRig rig;
        rig.mapPort(1, QString::fromLocal8Bit(argv[2]));
        fncInitializeComPort(*rig.port, 9600, 1);
        printf("%d %s\n", int(rig.port->lastError()), qPrintable(rig.port->lastDenied().group));
        return 0;
    }
    TestSerialPort test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serialport.moc"
