// SPDX-License-Identifier: MIT
// The virtual board running the board's own firmware in gpsim: the program
// under Xvfb turns a knob, the chip's pins say where the servo goes.
#include "boardrig.h"
#include "servo/pulse.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace desktop;

namespace
{

// Long enough that the firmware has shown whatever was sent to it.
constexpr int kQuietMs = 600;

QString hexFor(const QString &rate)
{
    return QStringLiteral(QUORVANE_FIRMWARE_DIR "/quorvane-servo-%1.hex").arg(rate);
}

// Holds a CPU busy until destroyed.
class Load
{
public:
    explicit Load(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            auto *p = new QProcess;
            p->start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_busy << p;
        }
    }
    ~Load()
    {
        for (QProcess *p : m_busy) {
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
    }

private:
    QList<QProcess *> m_busy;
};

// The sender's end of a board's line, raw at 1200 bit/s; -1 on failure.
int openAt1200(const QString &link)
{
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B1200);
    tio.c_cflag |= CLOCAL | CREAD;
    if (fd >= 0 && ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestBoardFirmware : public QObject
{
    Q_OBJECT
    XServer m_x;

private slots:
    void initTestCase() { QVERIFY2(m_x.start(), "no X server"); }

    // Every rate the build made an image for; an image that finds the rate
    // itself, if the build made one, at each of them too.
    void knobBurstEndsAtTheReadOutsWidth_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("hex");
        QList<int> rates;
        for (const QString &rate : QStringLiteral(QUORVANE_FIRMWARE_RATES).split(',')) {
            if (rate.toInt() > 0)
                rates << rate.toInt();
        }
        for (const int rate : rates)
            QTest::addRow("%d bit/s", rate) << rate << hexFor(QString::number(rate));
        if (QFile::exists(hexFor("auto"))) {
            for (const int rate : rates)
                QTest::addRow("auto at %d bit/s", rate) << rate << hexFor("auto");
        }
    }
    void knobBurstEndsAtTheReadOutsWidth()
    {
        QFETCH(int, rate);
        QFETCH(QString, hex);
        BoardRig rig(rate);
        QVERIFY(rig.start({"--log", "--firmware", hex}));
        BoardProcess &board = rig.board;
        QVERIFY(board.waitForOut(
            QRegularExpression(QStringLiteral("^line %1 bit/s, 8N1, no flow control$").arg(rate))));

        const int knob = 3;
        rig.program.focus(rig.program.main);
        rig.program.click(rig.program.knobCentre(knob));
        board.waitQuiet(kQuietMs);
        if (hex == hexFor("auto")) {
            // The image that finds the rate spends a command on measuring it (at
            // 9600 bit/s, one time in ten, two): steps with pauses between them
            // lock it before the burst.
            for (const char *key : {"End", "Home", "End"}) {
                rig.program.keys({key}, 0);
                QTest::qWait(150);
            }
            board.waitQuiet(kQuietMs);
        }
        QStringList keys{"Home"};
        for (int i = 0; i < 12; ++i)
            keys << "Right";
        rig.program.keys(keys, 0);
        const int position = rig.program.readout(knob).toInt();
        QCOMPARE(position, 37);
        const int expected = servo::pulseWidthUs(position);
        QVERIFY2(board.waitForOut(QRegularExpression(
                     QStringLiteral("^\\S+ servo #%1 width %2 us ").arg(knob).arg(expected))),
                 qPrintable(board.out().join('\n')));
        board.waitQuiet(kQuietMs);

        const QList<BoardProcess::Width> seen = board.widths();
        QVERIFY(!seen.isEmpty());
        for (const BoardProcess::Width &w : seen)
            QVERIFY2(w.servo == knob, qPrintable(board.out().join('\n'))); // no pulse elsewhere
        QCOMPARE(seen.last().widthUs, expected);
        QVERIFY(board.err().isEmpty());
        QVERIFY(board.stop(SIGTERM));
    }

    // A board stopped for a while (as a machine too busy to run it would
    // leave it) says how far behind the wall clock it is, then catches up.
    void saysWhenItFallsBehind()
    {
        LoneBoard lone;
        QVERIFY(lone.start({"--log", "--firmware", hexFor(QStringLiteral("1200"))}));
        BoardProcess &board = lone.board;
        QTest::qWait(500);
        const auto pid = pid_t(board.process().processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTest::qWait(600);
        QCOMPARE(::kill(pid, SIGCONT), 0);
        const QRegularExpression behind("^\\S+ behind the wall clock by (\\S+) s$");
        QVERIFY(board.waitForOut(behind));
        const double seconds =
            behind.match(board.out().filter(behind).first()).captured(1).toDouble();
        QVERIFY2(seconds > 0.3 && seconds < 1.0, qPrintable(QString::number(seconds)));
        QVERIFY(board.waitForOut(QRegularExpression("^\\S+ caught up with the wall clock$")));
        QVERIFY(board.stop(SIGTERM));
    }

    // Without a file: the image that finds the rate itself if there is one,
    // else the one for 1200 bit/s; beside the board in the build tree, and in
    // the installed tree's share/quorvane/firmware from its bin/.
    void firmwareFoundBesideTheBoard()
    {
        QTemporaryDir home, runtime, prefix;
        QVERIFY(makePrivate(runtime.path()));
        const QProcessEnvironment env = BoardProcess::environment(home.path(), runtime.path());
        const QRegularExpression image("^firmware (.+) \\((.+)\\)$");
        {
            BoardProcess built(env);
            QVERIFY(built.start({"--log", "--firmware"}));
            QVERIFY(built.waitForOut(image));
            const QRegularExpressionMatch m = image.match(built.out().filter(image).first());
            const bool autoRate = QFile::exists(hexFor("auto"));
            QCOMPARE(m.captured(1),
                     QFileInfo(hexFor(autoRate ? "auto" : "1200")).canonicalFilePath());
            QCOMPARE(m.captured(2), autoRate ? QStringLiteral("finds the rate itself")
                                             : QStringLiteral("1200 bit/s"));
            QVERIFY(built.stop(SIGTERM));
        }

        const QString bin = prefix.filePath("bin");
        const QString share = prefix.filePath("share/quorvane/firmware");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(share));
        QVERIFY(QFile::copy(QUORVANE_BOARD_BINARY, bin + "/quorvane-board"));
        for (const QString &rate : QStringLiteral(QUORVANE_FIRMWARE_RATES).split(','))
            QVERIFY(QFile::copy(hexFor(rate), share + "/quorvane-servo-" + rate + ".hex"));
        const auto installedPick = [&] {
            QProcess board;
            board.setProcessEnvironment(env);
            board.start(bin + "/quorvane-board", {"--log", "--firmware"});
            QString picked;
            QDeadlineTimer deadline(15000);
            while (picked.isEmpty() && !deadline.hasExpired() && board.waitForReadyRead(1000)) {
                while (board.canReadLine()) {
                    const QString line = QString::fromLocal8Bit(board.readLine()).trimmed();
                    if (image.match(line).hasMatch())
                        picked = image.match(line).captured(1);
                }
            }
            board.terminate();
            board.waitForFinished(5000);
            return QFileInfo(picked).fileName();
        };
        QCOMPARE(installedPick(), QStringLiteral("quorvane-servo-1200.hex"));
        // An image that finds the rate itself comes first.
        QVERIFY(QFile::copy(hexFor("1200"), share + "/quorvane-servo-auto.hex"));
        QCOMPARE(installedPick(), QStringLiteral("quorvane-servo-auto.hex"));

        // gpsim would take any file and run blank memory; the board refuses it.
        BoardProcess wrong(env);
        QVERIFY(wrong.launch({"--log", "--firmware", QStringLiteral(QUORVANE_BOARD_BINARY)}));
        QVERIFY(!wrong.waitForEnd());
        QCOMPARE(wrong.process().exitCode(), 2);
        QVERIFY2(wrong.err().join('\n').contains("is too big to be a PIC16F84 image"),
                 qPrintable(wrong.err().join('\n')));
        // The firmware has its own rate.
        QProcess both;
        both.setProcessEnvironment(env);
        both.start(QUORVANE_BOARD_BINARY, {"--log", "--firmware", "--rate", "1200"});
        QVERIFY(both.waitForFinished(10000));
        QCOMPARE(both.exitCode(), 2);
    }

    // The program at twice the rate the firmware was built for: what the
    // chip makes of it is what shows, never what the program meant.
    void wrongRateShowsWhatTheFirmwareMakesOfIt()
    {
        BoardRig rig(2400);
        QVERIFY(rig.start({"--log", "--firmware", hexFor(QStringLiteral("1200"))}));
        BoardProcess &board = rig.board;
        QVERIFY(board.waitForOut(QRegularExpression("^line 2400 bit/s, 8N1, no flow control$")));
        // Said once, both rates named.
        QCOMPARE(board.out().filter("mismatch").join('\n'),
                 QString("mismatch: line 2400 bit/s, the image takes 1200 bit/s"));
        const int knob = 5;
        rig.program.focus(rig.program.main);
        rig.program.click(rig.program.knobCentre(knob));
        rig.program.keys({"End", "Left", "Left", "Left", "Left"}, 0);
        QCOMPARE(rig.program.readout(knob), QStringLiteral("221"));
        board.waitQuiet(1000);
        const int meant = servo::pulseWidthUs(221);
        for (const BoardProcess::Width &w : board.widths()) {
            QVERIFY2(!(w.servo == knob && w.widthUs == meant), qPrintable(board.out().join('\n')));
        }
        // The board's own decoder says nothing in this mode.
        QVERIFY(board.commands().isEmpty());
        QVERIFY(board.stop(SIGTERM));
    }

    // What the sender flushed (tcflush) before the line carried it never
    // reaches the chip, nor the decoder; the command after the flush does,
    // at once.
    void aFlushedCommandNeverArrives_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("firmware") << QStringList{"--log", "--firmware", hexFor("1200")};
        QTest::newRow("decoding") << QStringList{"--log"};
    }
    void aFlushedCommandNeverArrives()
    {
        QFETCH(QStringList, args);
        LoneBoard lone;
        QVERIFY(lone.start(args));
        BoardProcess &board = lone.board;
        const int fd = openAt1200(board.link);
        QVERIFY(fd >= 0);
        QVERIFY(board.waitForOut(QRegularExpression("^line 1200 bit/s")));
        QTest::qWait(300); // the chip's start-up

        // A second and a half of commands to servo #1, 25 to 114, at 1200 bit/s.
        QByteArray queue;
        for (int i = 0; i < 90; ++i)
            queue += QByteArray(1, 0) + char(25 + i);
        QCOMPARE(::write(fd, queue.constData(), size_t(queue.size())), ssize_t(queue.size()));
        QTest::qWait(300);
        QCOMPARE(::tcflush(fd, TCOFLUSH), 0);
        const char next[] = {7, char(200)};
        QCOMPARE(::write(fd, next, 2), 2);
        const QRegularExpression servo8 = args.size() > 1
                                              ? QRegularExpression("^\\S+ servo #8 width 1875 us ")
                                              : QRegularExpression("channel 7 position 200 ");
        QVERIFY2(board.waitForOut(servo8, 0, 3000), qPrintable(board.out().join('\n')));
        board.waitQuiet(kQuietMs);
        ::close(fd);
        // Some commands went before the flush, never the last ones.
        int last = 0;
        for (const QString &line : board.out()) {
            const QRegularExpressionMatch m =
                QRegularExpression("(servo #1 width (\\d+) us|channel 0 position (\\d+) )")
                    .match(line);
            if (m.hasMatch())
                last = m.captured(2).isEmpty() ? servo::pulseWidthUs(m.captured(3).toInt())
                                               : m.captured(2).toInt();
        }
        QVERIFY2(last >= servo::pulseWidthUs(30) && last < servo::pulseWidthUs(80),
                 qPrintable(board.out().join('\n')));
        QVERIFY(board.stop(SIGTERM));
    }

    // The image that finds the rate tells what its registers say: measuring
    // until a command has come, then locked at the line's rate.
    void theAutoImageTellsItsState()
    {
        if (!QFile::exists(hexFor("auto")))
            QSKIP("the build made no image that finds the rate");
        LoneBoard lone;
        QVERIFY(lone.start({"--log", "--firmware", hexFor("auto")}));
        BoardProcess &board = lone.board;
        QVERIFY(board.waitForOut(QRegularExpression("^line not opened yet$")));
        QVERIFY(board.out().contains("the image finds the rate from the first command after "
                                     "power-up and obeys from the second"));
        QVERIFY(board.waitForOut(QRegularExpression("^\\S+ measuring the rate$")));
        const int fd = openAt1200(board.link);
        QVERIFY(fd >= 0);
        QTest::qWait(300);
        for (int i = 0; i < 3; ++i) {
            const char command[] = {2, char(100 + i)};
            QCOMPARE(::write(fd, command, 2), 2);
            QTest::qWait(150);
        }
        QVERIFY2(board.waitForOut(QRegularExpression("^\\S+ locked at 1200 bit/s$")),
                 qPrintable(board.out().join('\n')));
        QVERIFY(board.waitForOut(QRegularExpression("^\\S+ servo #3 width 1385 us ")));
        ::close(fd);
        QVERIFY(board.out().filter("mismatch").isEmpty());
        QVERIFY(board.stop(SIGTERM));
    }

    // Two commands some seconds apart with the CPUs busy: the simulated
    // times their pulses change at are as far apart as the wall-clock times
    // they were sent at, give or take the delay's bound and a frame, unless
    // the board said it fell behind.
    void simulatedTimeKeepsToTheWallClockUnderLoad()
    {
        LoneBoard lone;
        QVERIFY(lone.start({"--log", "--firmware", hexFor(QStringLiteral("1200"))}));
        BoardProcess &board = lone.board;
        const int fd = openAt1200(board.link);
        QVERIFY(fd >= 0);
        QVERIFY(board.waitForOut(QRegularExpression("^line 1200 bit/s")));
        // The chip starts with the board: a byte whose start bit comes before
        // the firmware's loop runs is lost, as on a board just switched on.
        QTest::qWait(300);

        const Load load(2);
        // On a machine loaded beyond this test's own load the simulation may
        // trail far behind; a width that never shows is reported with what
        // the board said meanwhile (its lag reports included) and the load.
        constexpr int kPatientMs = 60000;
        const auto noWidth = [&board](int width) {
            QFile loadavg(QStringLiteral("/proc/loadavg"));
            const QByteArray load =
                loadavg.open(QIODevice::ReadOnly) ? loadavg.readLine().trimmed() : "unknown";
            return QStringLiteral("no width of %1 us within %2 s (load average %3); the board "
                                  "reported:\n%4")
                .arg(width)
                .arg(kPatientMs / 1000)
                .arg(QString::fromLatin1(load), board.out().join('\n'));
        };
        QElapsedTimer wall;
        wall.start();
        const char first[] = {0, 100};
        QCOMPARE(::write(fd, first, 2), 2);
        QVERIFY2(
            board.waitForOut(QRegularExpression("^\\S+ servo #1 width 1375 us "), 0, kPatientMs),
            qPrintable(noWidth(1375)));
        QTest::qWait(3000);
        const double between = double(wall.nsecsElapsed()) * 1e-9;
        const char second[] = {0, char(200)};
        QCOMPARE(::write(fd, second, 2), 2);
        QVERIFY2(
            board.waitForOut(QRegularExpression("^\\S+ servo #1 width 1875 us "), 0, kPatientMs),
            qPrintable(noWidth(1875)));
        ::close(fd);
        QVERIFY(board.stop(SIGTERM));

        const QList<BoardProcess::Width> seen = board.widths();
        QCOMPARE(seen.size(), 2);
        const double simulated = seen[1].at - seen[0].at;
        const bool saidBehind =
            board.out().filter(QRegularExpression("behind the wall clock by")).size() > 0;
        // The board keeps within 50 ms of its set delay; each pulse shows up
        // to one frame (and a slot) after its command.
        const double bound = 0.05 + 0.0225;
        qInfo("%.3f s apart on the wall clock, %.3f s in the simulation%s", between, simulated,
              saidBehind ? ", and the board said it fell behind" : "");
        const QString reported = QStringLiteral("; the board reported:\n") + board.out().join('\n');
        QVERIFY2(
            simulated <= between + bound,
            qPrintable(QStringLiteral("simulated time ran ahead of the wall clock") + reported));
        if (!saidBehind) {
            QVERIFY2(std::abs(simulated - between) <= bound,
                     qPrintable(QStringLiteral("simulated time fell behind and the board did not "
                                               "say so") +
                                reported));
        }
        QVERIFY(!board.out().filter(QRegularExpression("^clock .* s simulated")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBoardFirmware)
#include "tst_boardfirmware.moc"
