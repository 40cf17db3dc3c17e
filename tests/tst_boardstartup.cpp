// SPDX-License-Identifier: MIT
// The virtual board as a process: its link, its COM number in the port map,
// its end, and what it makes of a real pty line, good and bad.
#include "boardprocess.h"
#include "settings/portsettings.h"
#include "settings/settingskeys.h"
#include "settings/userstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// A fresh settings folder and runtime folder for one case.
struct Home {
    QTemporaryDir dir;
    QString config() const { return dir.filePath("config"); }
    QString runtime() const { return dir.filePath("run"); }
    QString store() const { return dir.filePath("config/" + QString(keys::kStoreFile)); }
    QString folder() const { return dir.filePath("run/quorvane"); }
    QProcessEnvironment env() const { return BoardProcess::environment(config(), runtime()); }

    explicit Home(const QByteArray &ini = {})
    {
        QDir().mkpath(config());
        QDir().mkpath(runtime());
        makePrivate(runtime());
        if (!ini.isEmpty()) {
            QFile f(store());
            if (f.open(QIODevice::WriteOnly))
                f.write(ini);
        }
    }
    QByteArray ini() const
    {
        QFile f(store());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The settings file's writer lock, held as a writer that never lets go
// would; the descriptor, -1 when it could not be taken.
int holdWriterLock(const Home &home)
{
    const int lock = ::open(QFile::encodeName(home.store() + ".writer").constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock hold {
    };
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    if (lock >= 0 && ::fcntl(lock, F_OFD_SETLK, &hold) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

QByteArray portsIni(const QList<int> &taken)
{
    QByteArray ini = "[Ports]\n";
    for (int n : taken)
        ini += "COM" + QByteArray::number(n) + "=/dev/ttyUSB" + QByteArray::number(40 + n) + "\n";
    return ini;
}

// The sending end, as the program opens it. (A pty keeps 8 data bits and no
// parity whatever the sender asks for; stop bits and flow control it keeps.)
bool openWriter(QSerialPort &port, const QString &path, int rate,
                QSerialPort::StopBits stop = QSerialPort::OneStop,
                QSerialPort::FlowControl flow = QSerialPort::NoFlowControl)
{
    port.setPortName(path);
    if (!port.open(QIODevice::WriteOnly)) {
        qWarning() << path << port.errorString();
        return false;
    }
    return port.setBaudRate(rate) && port.setDataBits(QSerialPort::Data8) &&
           port.setParity(QSerialPort::NoParity) && port.setStopBits(stop) &&
           port.setFlowControl(flow);
}

void send(QSerialPort &port, const QByteArray &bytes)
{
    port.write(bytes);
    QVERIFY(port.waitForBytesWritten(5000));
}

QString commandText(const QList<BoardProcess::Command> &commands)
{
    QStringList s;
    for (const auto &c : commands)
        s << QStringLiteral("%1:%2").arg(c.channel).arg(c.position);
    return s.join(' ');
}

} // namespace

class TestBoardStartup : public QObject
{
    Q_OBJECT

private slots:
    void firstRunTakesTheLowestFreeNumber_data()
    {
        QTest::addColumn<QList<int>>("taken");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty map") << QList<int>{} << 1;
        QTest::newRow("after the user's ports") << QList<int>{1, 2} << 3;
        QTest::newRow("a gap") << QList<int>{1, 3} << 2;
        QTest::newRow("the last one")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} << 16;
    }
    void firstRunTakesTheLowestFreeNumber()
    {
        QFETCH(QList<int>, taken);
        QFETCH(int, expected);
        const QByteArray before = portsIni(taken);
        Home home(before);
        BoardProcess board(home.env());
        QVERIFY(board.start());
        QCOMPARE(board.portNumber, expected);
        QCOMPARE(board.link, home.folder() + "/board");
        QCOMPARE(QFileInfo(board.link).symLinkTarget(), board.target);
        QVERIFY(QFileInfo(board.target).exists());
        QCOMPARE(QFileInfo(home.folder()).permissions() & 0x0777, QFile::Permissions(0x0700));
        const QByteArray ini = home.ini();
        QVERIFY(ini.contains("COM" + QByteArray::number(expected) + "=" + board.link.toLocal8Bit() +
                             "\n"));
        // The user's entries are as they were.
        for (const QByteArray &line : before.split('\n'))
            QVERIFY2(ini.contains(line), line.constData());
        QVERIFY(board.stop(SIGTERM));
    }

    void aFullMapIsRefused()
    {
        Home home(portsIni({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        const QByteArray before = home.ini();
        BoardProcess board(home.env());
        QVERIFY(!board.start());
        QVERIFY(!board.waitForEnd());
        QVERIFY2(board.err().join('\n').contains("no COM number from 1 to 16 is free"),
                 qPrintable(board.err().join('\n')));
        QCOMPARE(home.ini(), before);
        QVERIFY(!QFileInfo::exists(home.folder() + "/board"));
    }

    void laterRunsKeepTheirNumber()
    {
        Home home(portsIni({1}));
        {
            BoardProcess first(home.env());
            QVERIFY(first.start());
            QCOMPARE(first.portNumber, 2);
            QVERIFY(first.stop(SIGTERM));
        }
        // The user frees COM1 and adds a port of their own: the board keeps COM2.
        QByteArray ini = home.ini();
        ini.replace("COM1=/dev/ttyUSB41\n", "COM4=/dev/ttyACM7\n");
        QFile f(home.store());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
        f.close();
        BoardProcess second(home.env());
        QVERIFY(second.start());
        QCOMPARE(second.portNumber, 2);
        QVERIFY(home.ini().contains("COM4=/dev/ttyACM7\n"));
        QVERIFY(!home.ini().contains("COM1="));
        QVERIFY(second.stop(SIGTERM));

        // A number the user gave the board by hand is the board's from then on.
        ini = home.ini();
        ini.replace("COM2=", "COM9=");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
        f.close();
        BoardProcess third(home.env());
        QVERIFY(third.start());
        QCOMPARE(third.portNumber, 9);
        QVERIFY(!home.ini().contains("COM2="));
        QVERIFY(third.stop(SIGTERM));
    }

    void theLinkGoesAtTheEndTheEntryStays_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("window");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM, window") << int(SIGTERM) << true; // offscreen
    }
    void theLinkGoesAtTheEndTheEntryStays()
    {
        QFETCH(int, signo);
        QFETCH(bool, window);
        Home home;
        BoardProcess board(home.env());
        QVERIFY(board.start(window ? QStringList{} : QStringList{"--log"}));
        QVERIFY(QFileInfo(board.link).isSymLink());
        QVERIFY(board.stop(signo));
        QVERIFY(!QFileInfo(board.link).isSymLink());
        QVERIFY(!QFileInfo::exists(board.link + ".lock"));
        QVERIFY(home.ini().contains("COM1=" + board.link.toLocal8Bit()));
    }

    // The command line is read before any window, link or number, with or
    // without a display: what it refuses leaves nothing behind. "@" stands
    // for the case's folder, where the named fixtures are made.
    void theCommandLineIsReadFirst_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        const QString tryHelp = "\nTry 'quorvane-board --help' for more information.";
        QTest::newRow("unknown option")
            << QStringList{"--frob"} << 2 << "quorvane-board: Unknown option 'frob'." + tryHelp;
        QTest::newRow("unknown option, --log")
            << QStringList{"--log", "--frob"} << 2
            << "quorvane-board: Unknown option 'frob'." + tryHelp;
        QTest::newRow("a stray word")
            << QStringList{"extra"} << 2 << "Unexpected argument 'extra'." + tryHelp;
        QTest::newRow("--rate not a rate") << QStringList{"--rate", "fast"} << 2
                                           << "--rate takes a bit rate, such as 9600" + tryHelp;
        QTest::newRow("--rate and --firmware")
            << QStringList{"--rate", "9600", "--firmware", "@text.hex"} << 2
            << "--rate and --firmware do not go together";
        QTest::newRow("no such image")
            << QStringList{"--firmware", "@none.hex"} << 2
            << "cannot read the firmware image @none.hex: No such file or directory" + tryHelp;
        QTest::newRow("a named pipe") << QStringList{"--firmware", "@pipe.hex"} << 2
                                      << "@pipe.hex is a named pipe, not a firmware image file";
        QTest::newRow("a device") << QStringList{"--log", "--firmware", "/dev/null"} << 2
                                  << "/dev/null is a device, not a firmware image file";
        QTest::newRow("a folder") << QStringList{"--firmware=@folder.hex"} << 2
                                  << "@folder.hex is a folder, not a firmware image file";
        QTest::newRow("not Intel hex") << QStringList{"--firmware", "@text.hex", "--log"} << 2
                                       << "@text.hex is not an Intel hex file";
        QTest::newRow("a bad checksum")
            << QStringList{"--firmware", "@sum.hex"} << 2 << "@sum.hex is not an Intel hex file";
        QTest::newRow("a file named with a dash")
            << QStringList{"--firmware", "-x.hex"} << 2 << "-x.hex is not an Intel hex file";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "quorvane-board 1.";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--firmware [FILE.hex]";
    }
    void theCommandLineIsReadFirst()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        for (const bool display : {false, true}) {
            Home home;
            const QString here = home.dir.path() + '/';
            QVERIFY(::mkfifo(QFile::encodeName(here + "pipe.hex").constData(), 0600) == 0);
            QVERIFY(QDir().mkdir(here + "folder.hex"));
            for (const auto &[name, text] :
                 {std::pair<QString, QByteArray>{"text.hex", "COM1 at 9600\n"},
                  {"-x.hex", "not hex\n"},
                  {"sum.hex", ":0400000001020304F1\n:00000001FF\n"}}) {
                QFile f(here + name);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(text);
            }
            QProcessEnvironment env = home.env();
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            if (display)
                env.insert("QT_QPA_PLATFORM", "offscreen");
            else
                env.remove("QT_QPA_PLATFORM");
            BoardProcess board(env);
            board.process().setWorkingDirectory(home.dir.path());
            QStringList withFolder;
            for (const QString &arg : args)
                withFolder << QString(arg).replace('@', here);
            QVERIFY(board.launch(withFolder));
            board.waitForEnd(); // a board left waiting fails the checks below
            QCOMPARE(board.process().state(), QProcess::NotRunning);
            QCOMPARE(board.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(board.process().exitCode(), status);
            const QString said = (status == 0 ? board.out() : board.err()).join('\n');
            QVERIFY2(said.contains(QString(says).replace('@', here)), qPrintable(said));
            QVERIFY(!QFileInfo::exists(home.folder()));
            QVERIFY(!home.ini().contains("Ports"));
        }
    }

    void aSecondBoardNeedsItsOwnLink()
    {
        Home home;
        BoardProcess first(home.env());
        QVERIFY(first.start());
        BoardProcess same(home.env());
        QVERIFY(!same.start());
        QVERIFY(!same.waitForEnd());
        QVERIFY2(same.err().join('\n').contains("already running"),
                 qPrintable(same.err().join('\n')));
        QCOMPARE(QFileInfo(first.link).symLinkTarget(), first.target); // left alone

        BoardProcess second(home.env());
        QVERIFY(second.start({"--log", "--link", "second"}));
        QCOMPARE(first.portNumber, 1);
        QCOMPARE(second.portNumber, 2);
        QCOMPARE(second.link, home.folder() + "/second");
        QVERIFY(second.target != first.target);
        QVERIFY(second.stop(SIGTERM));
        QVERIFY(QFileInfo(first.link).isSymLink());
        QVERIFY(first.stop(SIGTERM));
    }

    // Entering a number is a read, a choice and a write of Tavolin.ini: boards
    // started together, and the program saving meanwhile, take turns at it.
    void boardsStartedTogetherGetDistinctNumbers_data()
    {
        QTest::addColumn<int>("boards");
        QTest::addColumn<int>("rounds");
        QTest::newRow("two boards") << 2 << 20;
        QTest::newRow("seventeen boards") << 17 << 3;
    }
    void boardsStartedTogetherGetDistinctNumbers()
    {
        QFETCH(int, boards);
        QFETCH(int, rounds);
        for (int round = 0; round < rounds; ++round) {
            Home home;
            std::vector<std::unique_ptr<BoardProcess>> all;
            for (int i = 0; i < boards; ++i) {
                all.push_back(std::make_unique<BoardProcess>(home.env()));
                QVERIFY(all.back()->launch({"--log", "--link", QStringLiteral("b%1").arg(i)}));
            }
            // The program's save at close, from this process, as the boards start.
            std::atomic<bool> saving{true};
            std::atomic<int> saves{0}, failedSaves{0};
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.config()));
            std::thread program([&] {
                UserStore store;
                for (int rate = 300; saving; rate += 100) {
                    if (!writePortSettings(store, {rate, int16_t(1)}))
                        ++failedSaves;
                    ++saves;
                    QThread::msleep(10); // a program saves once; many of them, now and then
                }
            });
            const auto joined = qScopeGuard([&] {
                saving = false;
                program.join();
            });
            QMap<int, QString> numbers; // number -> link
            QStringList refusals;
            for (auto &board : all) {
                if (board->waitForStartup()) {
                    QVERIFY2(!numbers.contains(board->portNumber),
                             qPrintable(QStringLiteral("round %1: COM%2 twice")
                                            .arg(round)
                                            .arg(board->portNumber)));
                    numbers.insert(board->portNumber, board->link);
                } else {
                    QVERIFY(!board->waitForEnd());
                    refusals << board->err().join('\n');
                }
            }
            while (saves < 2)
                QThread::msleep(1);
            saving = false;
            QCOMPARE(failedSaves.load(), 0);
            QVERIFY2(numbers.size() == std::min(boards, 16), qPrintable(refusals.join("; ")));
            QCOMPARE(refusals.size(), boards - int(numbers.size()));
            for (const QString &why : refusals)
                QVERIFY2(why.contains("no COM number from 1 to 16 is free"), qPrintable(why));
            // Every board's entry is in the file, under the number it printed,
            // beside the program's last save.
            QSettings ini(home.store(), QSettings::IniFormat);
            for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
                QCOMPARE(ini.value(QStringLiteral("Ports/COM%1").arg(it.key())).toString(),
                         it.value());
            ini.beginGroup("Ports");
            QCOMPARE(ini.childKeys().size(), numbers.size());
            ini.endGroup();
            QVERIFY(ini.contains("Startup/BitRate"));
        }
    }

    // A writer that never lets go holds a board up for a bounded time only;
    // the board then says who holds the file, and leaves it as it was.
    void aFileHeldTooLongIsRefused()
    {
        Home home(portsIni({1}));
        const QByteArray before = home.ini();
        const int lock = holdWriterLock(home);
        QVERIFY(lock >= 0);
        const auto unlock = qScopeGuard([lock] { ::close(lock); });
        QVERIFY(::write(lock, "4242\n", 5) == 5);
        BoardProcess board(home.env());
        QVERIFY(!board.start());
        QVERIFY(!board.waitForEnd());
        const QString why = board.err().join('\n');
        QVERIFY2(why.contains("process 4242 has held its lock file " + home.store() +
                              ".writer for more than 5 seconds"),
                 qPrintable(why));
        QCOMPARE(home.ini(), before);
    }

    // A signal while the board waits for the settings file ends it then and
    // there, and leaves neither its link nor its lock file.
    void aSignalWhileWaitingEndsTheBoardAtOnce_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void aSignalWhileWaitingEndsTheBoardAtOnce()
    {
        QFETCH(int, signo);
        Home home(portsIni({1}));
        const QByteArray before = home.ini();
        const int lock = holdWriterLock(home);
        QVERIFY(lock >= 0);
        const auto unlock = qScopeGuard([lock] { ::close(lock); });
        BoardProcess board(home.env());
        QVERIFY(board.launch());
        const QString link = home.folder() + "/board";
        QTRY_VERIFY(QFileInfo(link).isSymLink()); // made; now it waits for the file
        ::kill(pid_t(board.process().processId()), signo);
        QVERIFY(board.process().waitForFinished(10000));
        QCOMPARE(board.process().exitStatus(), QProcess::CrashExit);         // by the signal
        QVERIFY2(board.err().isEmpty(), qPrintable(board.err().join('\n'))); // not the refusal
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link + ".lock"));
        QCOMPARE(home.ini(), before);
    }

    void whatIsInTheWayIsRefusedAndKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("file") << "file"
                              << "is a file";
        QTest::newRow("folder") << "folder"
                                << "is a folder";
        QTest::newRow("another link") << "link"
                                      << "is a link to /dev/null";
    }
    void whatIsInTheWayIsRefusedAndKept()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Home home;
        const QString path = home.folder() + "/board";
        QVERIFY(QDir().mkpath(home.folder()));
        makePrivate(home.folder());
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else {
            QVERIFY(QFile::link("/dev/null", path));
        }
        BoardProcess board(home.env());
        QVERIFY(!board.start());
        QVERIFY(!board.waitForEnd());
        const QString err = board.err().join('\n');
        QVERIFY2(err.contains(path + " " + message), qPrintable(err));
        QVERIFY2(err.contains("--link"), qPrintable(err)); // says how to go on
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("mine"));
        } else if (kind == "folder") {
            QVERIFY(QFileInfo(path + "/inside").isDir());
        } else {
            QCOMPARE(QFileInfo(path).symLinkTarget(), QString("/dev/null"));
        }
        QVERIFY(!home.ini().contains("board"));
    }

    void aDeadBoardsLinkIsReplaced()
    {
        Home home;
        QVERIFY(QDir().mkpath(home.folder()));
        makePrivate(home.folder());
        QVERIFY(QFile::link("/dev/pts/9999", home.folder() + "/board"));
        BoardProcess board(home.env());
        QVERIFY(board.start());
        QCOMPARE(QFileInfo(board.link).symLinkTarget(), board.target);
        QVERIFY(board.stop(SIGTERM));
    }

    void withoutARuntimeFolderAPrivateOneUnderTemp()
    {
        Home home;
        QProcessEnvironment env = BoardProcess::environment(home.config(), QString());
        env.insert("TMPDIR", home.dir.path());
        BoardProcess board(env);
        QVERIFY(board.start());
        const QString folder = home.dir.filePath(QStringLiteral("quorvane-%1").arg(::getuid()));
        QCOMPARE(board.link, folder + "/board");
        struct stat st {
        };
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, 0700u);
        QVERIFY(board.stop(SIGTERM));
        QVERIFY(!QFileInfo(board.link).isSymLink());
    }

    void aSharedFolderUnderTempIsRefused()
    {
        Home home;
        const QString folder = home.dir.filePath(QStringLiteral("quorvane-%1").arg(::getuid()));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
        QProcessEnvironment env = BoardProcess::environment(home.config(), QString());
        env.insert("TMPDIR", home.dir.path());
        BoardProcess board(env);
        QVERIFY(!board.start());
        QVERIFY(!board.waitForEnd());
        QVERIFY2(board.err().join('\n').contains("not a private folder"),
                 qPrintable(board.err().join('\n')));
        QVERIFY(QDir(folder).isEmpty());
    }

    // What a sender can do to the line: close and reopen it, even between the
    // two bytes of a command; send garbage; change the rate mid-stream.
    void roughSenders()
    {
        Home home;
        BoardProcess board(home.env());
        QVERIFY(board.start());
        QSerialPort port;
        QVERIFY(openWriter(port, board.link, 9600));
        send(port, QByteArray::fromHex("0019"
                                       "07e1"));
        port.close();
        QVERIFY(openWriter(port, board.link, 9600));
        send(port, QByteArray::fromHex("028c"
                                       "03"));
        port.close();
        QVERIFY(openWriter(port, board.link, 9600));
        send(port, QByteArray::fromHex("0464"));
        QVERIFY(board.waitForCommands(4));
        QCOMPARE(commandText(board.commands()), QString("0:25 7:225 2:140 4:100"));
        QVERIFY(board.waitForErr(QRegularExpression("^\\d+\\.\\d+ error: 03: ")));

        // Garbage, then commands again.
        QByteArray garbage;
        for (int i = 0; i < 3000; ++i)
            garbage.append(char(0x80 | (i * 37 % 128)));
        send(port, garbage + QByteArray::fromHex("0564"));
        QVERIFY(board.waitForCommands(5, 0, 30000));
        QCOMPARE(board.commands().last().channel, 5);
        QCOMPARE(board.err().size(), 1 + 3000);

        // A rate change in the middle of a stream: every command still arrives.
        const int before = board.commands().size();
        QByteArray stream;
        for (int i = 0; i < 40; ++i)
            stream += char(i % 8) + QByteArray(1, char(25 + i));
        port.close();
        QVERIFY(openWriter(port, board.target, 1200));
        send(port, stream.left(40));
        QVERIFY(port.setBaudRate(19200));
        send(port, stream.mid(40));
        QVERIFY(board.waitForCommands(before + 40, 0, 30000));
        QCOMPARE(commandText(board.commands().mid(before)), commandText([&] {
                     QList<BoardProcess::Command> c;
                     for (int i = 0; i < 40; ++i)
                         c.append({0, i % 8, 25 + i, 0});
                     return c;
                 }()));
        QCOMPARE(board.err().size(), 1 + 3000);

        // Once everyone has let go, the board waits quietly.
        port.close();
        const double cpu = board.cpuSeconds();
        QTest::qWait(2000);
        QVERIFY2(board.cpuSeconds() - cpu < 0.4, "the board is busy with an idle line");
        QVERIFY(board.stop(SIGTERM));
    }

    void aMismatchGarblesWhatArrives_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("mismatch");
        const QString format = "the board takes 8N1 with no flow control";
        QTest::newRow("two stop bits")
            << QStringList{"--log"} << 9600 << int(QSerialPort::TwoStop)
            << int(QSerialPort::NoFlowControl)
            << "line 9600 bit/s, 8N2, no flow control (mismatch: " + format + ")";
        QTest::newRow("RTS/CTS") << QStringList{"--log"} << 9600 << int(QSerialPort::OneStop)
                                 << int(QSerialPort::HardwareControl)
                                 << "line 9600 bit/s, 8N1, RTS/CTS (mismatch: " + format + ")";
        QTest::newRow("XON/XOFF") << QStringList{"--log"} << 9600 << int(QSerialPort::OneStop)
                                  << int(QSerialPort::SoftwareControl)
                                  << "line 9600 bit/s, 8N1, XON/XOFF (mismatch: " + format + ")";
        QTest::newRow("another rate")
            << QStringList{"--log", "--rate", "9600"} << 4800 << int(QSerialPort::OneStop)
            << int(QSerialPort::NoFlowControl)
            << "line 4800 bit/s, 8N1, no flow control (mismatch: the board runs at 9600 bit/s)";
    }
    void aMismatchGarblesWhatArrives()
    {
        QFETCH(QStringList, args);
        QFETCH(int, rate);
        QFETCH(int, stop);
        QFETCH(int, flow);
        QFETCH(QString, mismatch);
        Home home;
        BoardProcess board(home.env());
        QVERIFY(board.start(args));
        QSerialPort port;
        QVERIFY(openWriter(port, board.target, rate, QSerialPort::StopBits(stop),
                           QSerialPort::FlowControl(flow)));
        send(port, QByteArray::fromHex("028c"
                                       "0464"));
        QVERIFY(board.waitForErr(QRegularExpression("^\\d+\\.\\d+ error: 64: garbled")));
        QCOMPARE(board.err().size(), 4);
        QVERIFY(board.commands().isEmpty());
        QVERIFY2(board.out().contains(mismatch), qPrintable(board.out().join('\n')));
        // Back to the board's settings: decoded again.
        port.close();
        QVERIFY(openWriter(port, board.target, 9600));
        QVERIFY(board.waitForOut(QRegularExpression("^line 9600 bit/s, 8N1, no flow control$"), 2));
        send(port, QByteArray::fromHex("0464"));
        QVERIFY(board.waitForCommands(1));
        QVERIFY(board.stop(SIGTERM));
    }
};

QTEST_GUILESS_MAIN(TestBoardStartup)
#include "tst_boardstartup.moc"
