// SPDX-License-Identifier: MIT
// The real program under Xvfb against what can go wrong around its settings
// file: a burst of termination signals, a save that fails at an end by
// signal, and things other than a regular file where the file should be.
#include "desktop.h"
#include "oddstore.h"
#include "ptyfarend.h"
#include "serial/portmap.h"
#include "settings/settingskeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

using namespace desktop;

namespace
{

// The first paragraph of a message box, selected as a user would (a triple
// click on its first line) and read from the X selection.
QString messageText(unsigned long box)
{
    const QRect g = geometry(box);
    xdo({"mousemove", "--sync", QString::number(g.x() + g.width() / 3), QString::number(g.y() + 20),
         "click", "--repeat", "3", "--delay", "80", "1"});
    QTest::qWait(200);
    return run("xclip", {"-o", "-selection", "primary"}, 3000);
}

// Whether the process has ended; a zombie has, it only waits to be reaped.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')'); // the state follows the command's name
    return name < 0 || line.mid(name + 2, 1) == "Z";
}

// Waits for a visible window named "Quorvane" that is not among `before`.
unsigned long waitForNewBox(const QStringList &before, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        for (const QString &id : visibleWindows("^Quorvane$")) {
            if (!before.contains(id))
                return id.toULong();
        }
        QTest::qWait(100);
    }
    return 0;
}

} // namespace

class TestStoreAndSignals : public QObject
{
    Q_OBJECT
    XServer m_x;

private slots:
    void initTestCase() { QVERIFY2(m_x.start(), "no X server"); }

    // Thousands of signals from the moment the window is up: the first ends
    // the program as closing does, the rest neither hang it nor save again.
    void signalBurstEndsWithOneSave()
    {
        PtyFarEnd far;
        QList<QPair<int, QString>> ports{{1, far.path()}};
        // This machine's own serial devices get numbers too, so that start-up
        // writes none and the only write to the file is the save.
        int n = 17;
        for (const SerialDevice &device : presentSerialDevices())
            ports.append({n++, device.path});
        MainProgram program(iniFor(ports, 0, 0)); // no saved settings: 1200 on COM1

        // Saves are counted by the kernel: each one writes a new file and
        // renames it into place (QSaveFile), and nothing else renames there.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(program.home()).constData(),
                                    IN_MOVED_TO) >= 0);

        program.start();
        const auto pid = static_cast<pid_t>(program.process().processId());
        // Signals keep coming through the whole shut-down, as from a script
        // that kills in a loop, until the process is gone.
        const int kinds[] = {SIGTERM, SIGHUP, SIGINT};
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        while (!ended(pid) && clock.elapsed() < 15000) {
            for (int i = 0; i < 100; ++i)
                sent += ::kill(pid, kinds[i % 3]) == 0;
        }
        qInfo("%d signals sent", sent);
        QVERIFY2(ended(pid), "still running after 15 s of signals");
        QVERIFY(program.waitForEnd());

        int saves = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len && QLatin1String(event->name) == keys::kStoreFile)
                    ++saves;
                p += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        QCOMPARE(saves, 1);

        const QByteArray ini = program.ini();
        QVERIFY(ini.contains("BitRate=1200\n"));
        QVERIFY(ini.contains("PortNumber=1\n"));
        QVERIFY(ini.contains("COM1=" + far.path().toLocal8Bit()));
        QCOMPARE(QSettings(program.storePath(), QSettings::IniFormat).status(), QSettings::NoError);
        // No lock file or half-written temporary left beside it.
        QCOMPARE(
            QDir(program.home())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QString(keys::kStoreFile)});
    }

    // At an end by signal nobody may be there to answer a box: the reason goes
    // to standard error and the program ends, with status 1.
    void failedSaveAtSignalIsToldOnStandardError()
    {
        MainProgram program{QByteArray()};
        QVERIFY(QFile::remove(program.storePath()));
        QVERIFY(QDir().mkpath(program.storePath())); // a folder where the file should be
        program.start();
        program.signal(SIGTERM);
        QVERIFY2(program.process().waitForFinished(15000), "still running: a box waits?");
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(program.errors());
        QVERIFY2(
            errors.contains(program.storePath() + ": a folder stands where the file should be\n"),
            qPrintable(errors));
        // A sanitizer's report also ends a run with status 1.
        QVERIFY(!errors.contains("Sanitizer"));
        QVERIFY(QFileInfo(program.storePath()).isDir());
    }

    // Put there while the program runs, it is judged at every access as at
    // start: the watch for a lost port and the dialog's OK read the port map
    // without blocking, and a termination signal still ends the program,
    // naming the file it could not save to.
    void storeReplacedWhileRunning_data()
    {
        QTest::addColumn<oddstore::Kind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe")
            << oddstore::Kind::NamedPipe << "a named pipe stands where the file should be";
        QTest::newRow("link to a device")
            << oddstore::Kind::LinkToDevice << "a link to a device stands where the file should be";
    }
    void storeReplacedWhileRunning()
    {
        QFETCH(oddstore::Kind, kind);
        QFETCH(QString, reason);
        PtyFarEnd far;
        MainProgram program(iniFor({{1, far.path()}}, 9600, 1));
        program.start();
        QVERIFY(waitForRate(far, 9600));
        QVERIFY(QFile::remove(program.storePath()));
        const QString failed =
            oddstore::make(kind, program.storePath(), "[Startup]\nBitRate=4800\n");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString before = oddstore::snapshot(program.home());

        // The adapter pulled out: the watch looks for it every second.
        far.hangUp();
        program.focus(program.main);
        program.click(program.knobCentre(1));
        program.keys({"Right", "Right"});
        QVERIFY(waitForWindow("^Quorvane$") != 0);
        QTest::qWait(2500);
        // The dialog's OK: port list, rate list, Cancel, OK.
        const QStringList windows = visibleWindows("^Quorvane$");
        program.focus(program.main);
        program.keys({"ctrl+p"});
        const unsigned long dialog = waitForNewBox(windows);
        QVERIFY2(dialog != 0, "the port dialog did not come up");
        program.focus(dialog);
        program.keys({"Tab", "Tab", "Tab", "space"});
        QTest::qWait(1500);

        program.signal(SIGTERM);
        QVERIFY2(program.process().waitForFinished(15000), "SIGTERM did not end the program");
        QCOMPARE(program.process().exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(program.errors());
        QVERIFY2(errors.contains(program.storePath() + ": " + reason), qPrintable(errors));
        QCOMPARE(oddstore::snapshot(program.home()), before);
    }

    // What stands where the settings file should be is never opened: start-up
    // is not held up by a named pipe, nothing is replaced, and closing the
    // window tells which file could not be saved and why.
    void oddStoreIsLeftAlone_data()
    {
        QTest::addColumn<oddstore::Kind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe")
            << oddstore::Kind::NamedPipe << "a named pipe stands where the file should be";
        QTest::newRow("dangling link")
            << oddstore::Kind::DanglingLink
            << "a link to a missing file stands where the file should be";
        QTest::newRow("link to a device")
            << oddstore::Kind::LinkToDevice << "a link to a device stands where the file should be";
    }
    void oddStoreIsLeftAlone()
    {
        QFETCH(oddstore::Kind, kind);
        QFETCH(QString, reason);
        MainProgram program{QByteArray()};
        QVERIFY(QFile::remove(program.storePath()));
        const QString failed =
            oddstore::make(kind, program.storePath(), "[Startup]\nBitRate=4800\n");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString before = oddstore::snapshot(program.home());

        program.start();
        // Showing the dialog from the keyboard runs after start-up has ended,
        // and leaves the message box the only window yet to come.
        program.focus(program.main);
        program.keys({"ctrl+p"});
        QVERIFY2(waitForWindow("^Quorvane$") != 0, "the port dialog did not come up");
        QCOMPARE(oddstore::snapshot(program.home()), before);

        const QStringList windows = visibleWindows("^Quorvane$");
        requestClose(program.main);
        const unsigned long box = waitForNewBox(windows);
        QVERIFY2(box != 0, "no message box");
        const QString text = messageText(box);
        QVERIFY2(text.contains(program.storePath() + ": " + reason), qPrintable(text));
        program.focus(box);
        program.keys({"Return"});
        QVERIFY(program.waitForEnd());
        QCOMPARE(oddstore::snapshot(program.home()), before);
    }
};

QTEST_GUILESS_MAIN(TestStoreAndSignals)
#include "tst_storeandsignals.moc"
