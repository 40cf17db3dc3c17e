// SPDX-License-Identifier: MIT
// Saved bit rate and port number: defaults, corrections, bad text, the round
// trip through the real per-user INI file, and what else can stand there.
#include "oddstore.h"
#include "serial/portconfig.h"
#include "settings/portsettings.h"
#include "settings/printable.h"
#include "settings/settingskeys.h"
#include "settings/userstore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A writer of its own process: adds 1 to Test/Count, times times, each a
// read-modify-write under the store's lock, as a board entering its number.
int addToCount(int times)
{
    UserStore store;
    for (int i = 0; i < times; ++i) {
        QString why;
        bool written = false;
        const bool held = store.exclusive(
            [&] {
                store.sync();
                QSettings &s = store.settings();
                s.setValue("Test/Count", s.value("Test/Count", 0).toInt() + 1);
                store.sync();
                written = s.status() == QSettings::NoError;
            },
            &why);
        if (!held || !written) {
            std::fprintf(stderr, "write %d: %s\n", i, qPrintable(why));
            return 1;
        }
    }
    return 0;
}

// A writer that saves and then lingers in its change, as a board does that
// still has work to do after its save; marker appears as it leaves.
int saveAndLinger(const QString &marker)
{
    UserStore store;
    return store.exclusive([&] {
        store.settings().setValue("Test/Saved", 1);
        store.sync();
        QThread::msleep(700);
        writeAll(marker, "left\n");
    })
               ? 0
               : 1;
}

// What stands at a path, for "left exactly as it was".
QString lstatOf(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("absent");
    return QStringLiteral("%1 %2 %3:%4 %5")
        .arg(st.st_ino)
        .arg(st.st_mode, 0, 8)
        .arg(st.st_uid)
        .arg(st.st_gid)
        .arg(st.st_size);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    QString storePath() const { return m_home.filePath(QString(keys::kStoreFile)); }

private slots:
    void initTestCase()
    {
        // Before the first QSettings: Qt reads the folder once.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    }
    void init() { QFile::remove(storePath()); }

    void storeIsTheUserIniFile()
    {
        UserStore store;
        QCOMPARE(store.fileName(), storePath());
        QCOMPARE(store.settings().fileName(), storePath());
        // The file Qt's own per-user store for the application would use.
        const QSettings qt(QSettings::IniFormat, QSettings::UserScope, QString(keys::kApplication));
        QCOMPARE(QFileInfo(qt.fileName()).absoluteFilePath(), storePath());
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("portNumber");
        QTest::newRow("absent") << QByteArray() << 1200 << 1;
        QTest::newRow("299 and 0") << QByteArray("BitRate=299\nPortNumber=0\n") << 9600 << 1;
        QTest::newRow("300 and -3") << QByteArray("BitRate=300\nPortNumber=-3\n") << 300 << 1;
        QTest::newRow("600 and 20") << QByteArray("BitRate=600\nPortNumber=20\n") << 600 << 20;
        QTest::newRow("0 rate") << QByteArray("BitRate=0\nPortNumber=12\n") << 9600 << 12;
        QTest::newRow("blanks and sign")
            << QByteArray("BitRate= +4800 \nPortNumber=\" 7\"\n") << 4800 << 7;
        QTest::newRow("letters") << QByteArray("BitRate=fast\nPortNumber=COM3\n") << 1200 << 1;
        QTest::newRow("empty") << QByteArray("BitRate=\nPortNumber=\n") << 1200 << 1;
        QTest::newRow("fraction") << QByteArray("BitRate=9600.5\nPortNumber=2.0\n") << 1200 << 1;
        QTest::newRow("exponent") << QByteArray("BitRate=1e4\nPortNumber=1e1\n") << 1200 << 1;
        QTest::newRow("hex") << QByteArray("BitRate=0x2580\nPortNumber=0x3\n") << 1200 << 1;
        QTest::newRow("overflow") << QByteArray("BitRate=99999999999\nPortNumber=70000\n") << 1200
                                  << 1;
        QTest::newRow("negative overflow")
            << QByteArray("BitRate=-99999999999\nPortNumber=-40000\n") << 1200 << 1;
        QTest::newRow("largest that fit")
            << QByteArray("BitRate=2147483647\nPortNumber=32767\n") << 2147483647 << 32767;
        QTest::newRow("not UTF-8")
            << QByteArray("BitRate=96\xff\xfe\nPortNumber=\xc3\n") << 1200 << 1;
        QTest::newRow("list") << QByteArray("BitRate=9600, 4800\nPortNumber=1,2\n") << 1200 << 1;
    }
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, bitRate);
        QFETCH(int, portNumber);
        // A file per row: Qt caches a settings file it has read, and two rows
        // of equal length written within a second would look unchanged.
        const QString path = m_home.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".ini");
        if (!file.isEmpty())
            writeAll(path, "[Startup]\n" + file + "[Ports]\nCOM3=/dev/ttyUSB0\n");
        const QByteArray before = readAll(path);
        PortConfig config;
        {
            QSettings store(path, QSettings::IniFormat);
            LoadPortSettings(store, config);
        }
        QCOMPARE(config.BitRate, bitRate);
        QCOMPARE(config.PortNumber, portNumber);
        QCOMPARE(readAll(path), before); // loading never rewrites the file
    }

    void saveWritesPlainTextAndKeepsPorts()
    {
        writeAll(storePath(), "[Ports]\nCOM3=/dev/ttyUSB0\nCOM20=/dev/serial/by-id/usb-x\n");
        PortConfig config;
        config.BitRate = 115200;
        config.PortNumber = 12;
        {
            UserStore store;
            QVERIFY(SavePortSettings(store, config));
        }
        const QByteArray text = readAll(storePath());
        QVERIFY(text.contains("BitRate=115200\n"));
        QVERIFY(text.contains("PortNumber=12\n"));
        QVERIFY(text.contains("COM3=/dev/ttyUSB0\n"));
        QVERIFY(text.contains("COM20=/dev/serial/by-id/usb-x\n"));

        PortConfig back;
        UserStore again;
        LoadPortSettings(again.settings(), back);
        QCOMPARE(back.BitRate, 115200);
        QCOMPARE(back.PortNumber, int16_t(12));
    }

    void nothingIsCorrectedOnTheWayOut()
    {
        PortConfig config;
        config.BitRate = 0;
        config.PortNumber = 0;
        {
            UserStore store;
            QVERIFY(SavePortSettings(store, config));
        }
        QVERIFY(readAll(storePath()).contains("PortNumber=0\n"));
        PortConfig back;
        UserStore again;
        LoadPortSettings(again.settings(), back);
        QCOMPARE(back.PortNumber, int16_t(1));
        QCOMPARE(back.BitRate, 9600);
    }

    // Only a regular file, or a link to one, is read and written. Anything else
    // gives the defaults, is left exactly as it was, and the save says why.
    void whatStandsWhereTheFileShouldBe_data()
    {
        QTest::addColumn<oddstore::Kind>("kind");
        QTest::addColumn<QString>("refusal");
        using K = oddstore::Kind;
        QTest::newRow("regular file") << K::RegularFile << QString();
        QTest::newRow("link to a regular file") << K::LinkToFile << QString();
        QTest::newRow("folder") << K::Folder << "a folder stands where the file should be";
        QTest::newRow("named pipe")
            << K::NamedPipe << "a named pipe stands where the file should be";
        QTest::newRow("dangling link")
            << K::DanglingLink << "a link to a missing file stands where the file should be";
        QTest::newRow("link to a device")
            << K::LinkToDevice << "a link to a device stands where the file should be";
    }
    void whatStandsWhereTheFileShouldBe()
    {
        QFETCH(oddstore::Kind, kind);
        QFETCH(QString, refusal);
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        const QString path = home.filePath(QString(keys::kStoreFile));
        const QString failed =
            oddstore::make(kind, path, "[Startup]\nBitRate=4800\nPortNumber=3\n");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const bool wasLink = QFileInfo(path).isSymLink();
        const QString before = oddstore::snapshot(home.path());

        PortConfig config;
        QString why;
        bool saved = false;
        {
            UserStore store;
            QCOMPARE(store.fileName(), path);
            QCOMPARE(store.refusal(), refusal);
            LoadPortSettings(store.settings(), config);
            PortConfig changed;
            changed.BitRate = 19200;
            changed.PortNumber = 2;
            saved = SavePortSettings(store, changed, &why);
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));

        QCOMPARE(QFileInfo(path).isSymLink(), wasLink);
        if (refusal.isEmpty()) {
            QCOMPARE(config.BitRate, 4800);
            QCOMPARE(config.PortNumber, int16_t(3));
            QVERIFY2(saved, qPrintable(why));
            const QByteArray text = readAll(path); // through the link, if there is one
            QVERIFY(text.contains("BitRate=19200\n"));
            QVERIFY(text.contains("PortNumber=2\n"));
        } else {
            QCOMPARE(config.BitRate, 1200);
            QCOMPARE(config.PortNumber, int16_t(1));
            QVERIFY(!saved);
            QCOMPARE(why, refusal);
            QCOMPARE(oddstore::snapshot(home.path()), before);
        }
    }

    // A change not yet written when a named pipe takes the file's place: the
    // store's end neither opens the pipe nor waits for a writer to it.
    void aPipeInPlaceAtTheEndHoldsNothingUp()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        const auto restore =
            qScopeGuard([this] { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path())); });
        const QString path = home.filePath(QString(keys::kStoreFile));
        writeAll(path, "[Startup]\nBitRate=4800\n");
        auto store = std::make_unique<UserStore>();
        store->settings().setValue("Ports/COM3", "/dev/ttyUSB0"); // not yet written
        QVERIFY(QFile::remove(path));
        QVERIFY(oddstore::make(oddstore::Kind::NamedPipe, path).isEmpty());
        const QString before = oddstore::snapshot(home.path());
        QVERIFY(!store->sync());

        std::atomic<bool> ended{false};
        std::thread end([&] {
            store.reset();
            ended = true;
        });
        QDeadlineTimer deadline(5000);
        while (!ended && !deadline.hasExpired())
            QThread::msleep(10);
        const bool endedInTime = ended;
        if (!endedInTime) { // a reader waits on the pipe: give it a writer to let it go
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        end.join();
        QVERIFY2(endedInTime, "the store's end waited on the pipe");
        QCOMPARE(oddstore::snapshot(home.path()), before);
    }

    void malformedStoreGivesDefaults()
    {
        static const char malformed[] = "\x00\x01[[[Startup\n=\n\xff=\xfe\n[Startup\nBitRate";
        writeAll(storePath(), QByteArray(malformed, sizeof malformed - 1));
        PortConfig config;
        UserStore store;
        LoadPortSettings(store.settings(), config);
        QCOMPARE(config.BitRate, 1200);
        QCOMPARE(config.PortNumber, int16_t(1));
        // Saving over it works and is reported as working.
        config.BitRate = 19200;
        QString why;
        QVERIFY2(SavePortSettings(store, config, &why), qPrintable(why));
        PortConfig back;
        UserStore again;
        LoadPortSettings(again.settings(), back);
        QCOMPARE(back.BitRate, 19200);
    }

    // Where the store lives: an absolute XDG_CONFIG_HOME, else $HOME/.config;
    // with neither usable, the settings stay in memory and the save says why.
    void whereTheStoreLives_data()
    {
        QTest::addColumn<QString>("xdg"); // "<tmp>" stands for a fresh folder
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("file"); // under <tmp>; empty when kept in memory
        QTest::addColumn<QString>("refusal");
        QTest::newRow("XDG_CONFIG_HOME") << "<tmp>/xdg"
                                         << "<tmp>"
                                         << "xdg/Tavolin.ini"
                                         << "";
        QTest::newRow("HOME") << ""
                              << "<tmp>"
                              << ".config/Tavolin.ini"
                              << "";
        QTest::newRow("a relative XDG_CONFIG_HOME is ignored") << "xdg"
                                                               << "<tmp>"
                                                               << ".config/Tavolin.ini"
                                                               << "";
        QTest::newRow("neither") << ""
                                 << ""
                                 << ""
                                 << "neither XDG_CONFIG_HOME nor HOME is set";
        QTest::newRow("relative XDG_CONFIG_HOME, no HOME")
            << "xdg"
            << ""
            << ""
            << "XDG_CONFIG_HOME (xdg) is not an absolute path and HOME is not set";
        QTest::newRow("relative HOME") << ""
                                       << "home"
                                       << ""
                                       << "HOME (home) is not an absolute path";
        QTest::newRow("HOME at the root") << ""
                                          << "/"
                                          << ""
                                          << "HOME is the filesystem root";
        QTest::newRow("HOME not a folder") << ""
                                           << "<tmp>/absent"
                                           << ""
                                           << "HOME (<tmp>/absent) is not a folder";
        QTest::newRow("HOME with an escape sequence")
            << ""
            << "\x1b]0;x\x07"
            << ""
            << "HOME (\\x1b]0;x\\x07) is not an absolute path";
    }
    void whereTheStoreLives()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, file);
        QFETCH(QString, refusal);
        QTemporaryDir tmp;
        xdg.replace("<tmp>", tmp.path());
        home.replace("<tmp>", tmp.path());
        refusal.replace("<tmp>", tmp.path());
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldCwd = QDir::currentPath();
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
            qputenv("HOME", oldHome);
            QDir::setCurrent(oldCwd);
        });
        const auto set = [](const char *name, const QString &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, QFile::encodeName(value));
        };
        set("XDG_CONFIG_HOME", xdg);
        set("HOME", home);
        // A relative name would be taken from here.
        QVERIFY(QDir::setCurrent(tmp.path()));
        const bool rootStoreBefore = QFileInfo::exists("/.config/Tavolin.ini");

        PortConfig config;
        QString why;
        bool saved = false;
        {
            UserStore store;
            QCOMPARE(store.refusal(), refusal);
            if (!file.isEmpty())
                QCOMPARE(store.fileName(), tmp.filePath(file));
            LoadPortSettings(store.settings(), config);
            config.PortNumber = 7;
            saved = SavePortSettings(store, config, &why);
        }
        QCOMPARE(config.BitRate, 1200);
        if (refusal.isEmpty()) {
            QVERIFY2(saved, qPrintable(why));
            QVERIFY(readAll(tmp.filePath(file)).contains("PortNumber=7"));
        } else {
            QVERIFY(!saved);
            QCOMPARE(why, refusal);
            // Nothing made under the current folder or anywhere else of ours.
            QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
            QCOMPARE(QFileInfo::exists("/.config/Tavolin.ini"), rootStoreBefore);
        }
    }

    // Writers in separate processes take turns at the store whatever stands
    // where the lock file beside it goes, one they cannot open included: none
    // writes unlocked, so no addition is lost, and the thing is left as it was.
    // Run as a user other than root (root opens any file), as nobody when the
    // test runs as root.
    void writersTakeTurnsWhateverStandsAtTheLockFile_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::newRow("nothing") << "";
        QTest::newRow("a file of mode 000") << "mode 000";
        QTest::newRow("another owner's file") << "other owner";
        QTest::newRow("another user's pipe") << "other pipe";
    }
    void writersTakeTurnsWhateverStandsAtTheLockFile()
    {
        QFETCH(QString, thing);
        constexpr int kWriters = 4, kEach = 25;
        const bool root = ::geteuid() == 0;
        const passwd *nobody = root ? ::getpwnam("nobody") : nullptr;
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (root && (!nobody || setpriv.isEmpty()))
            QSKIP("as root, the writers run as nobody through setpriv: neither is here");
        if (!root && thing.startsWith("other"))
            QSKIP("making another user's file needs root");
        QTemporaryDir home;
        const QString writer = home.filePath("Tavolin.ini.writer");
        const QByteArray name = QFile::encodeName(writer);
        const uid_t me = root ? nobody->pw_uid : ::geteuid();
        const gid_t mine = root ? nobody->pw_gid : ::getegid();
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), me, mine) == 0);
        if (thing == "mode 000" || thing == "other owner") {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QVERIFY(::write(fd, "4242\n", 5) == 5);
            ::close(fd);
            if (thing == "mode 000")
                QVERIFY(::chown(name.constData(), me, mine) == 0 &&
                        ::chmod(name.constData(), 0) == 0);
        } else if (thing == "other pipe") {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        }
        const QString before = lstatOf(writer);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int i = 0; i < kWriters; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            const QStringList args{"--add-to-count", QString::number(kEach)};
            if (root)
                p->start(setpriv, QStringList{"--reuid", QString::number(me), "--regid",
                                              QString::number(mine), "--clear-groups", "--",
                                              QCoreApplication::applicationFilePath()} +
                                      args);
            else
                p->start(QCoreApplication::applicationFilePath(), args);
            writers.push_back(std::move(p));
        }
        for (auto &p : writers) {
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        const QSettings ini(home.filePath("Tavolin.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("Test/Count").toInt(), kWriters * kEach);
        QCOMPARE(lstatOf(writer), before);
    }

    // Saving puts a new file in place before the change that saved is over: a
    // writer that comes then waits all the same, and does not begin its change
    // while the one before is still in its own. A pipe where the lock file
    // goes leaves the writers only the lock that is not beside the store.
    void aWriterWaitsForTheChangeBeforeToEnd()
    {
        const QString marker = m_home.filePath("left");
        const QString pipe = storePath() + ".writer";
        QFile::remove(marker);
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const auto removePipe = qScopeGuard([&] { QFile::remove(pipe); });
        QProcess lingerer;
        lingerer.start(QCoreApplication::applicationFilePath(), {"--save-and-linger", marker});
        const QDeadlineTimer saved(10000);
        while (!readAll(storePath()).contains("Saved=1") && !saved.hasExpired())
            QThread::msleep(5);
        QVERIFY(readAll(storePath()).contains("Saved=1"));
        UserStore store;
        bool after = false;
        QVERIFY(store.exclusive([&] { after = QFile::exists(marker); }));
        QVERIFY(lingerer.waitForFinished(10000));
        QCOMPARE(lingerer.exitCode(), 0);
        QVERIFY2(after, "the change began inside the other writer's");
    }

    // QSettings reads the file again only when its size or its stamp, to the
    // millisecond, changed. Another writer's file of the same length, stamped
    // by a clock that lags a little behind the last stamp this writer saw, is
    // still read, not taken for the file this writer already knows.
    void aSameLengthWriteStampedJustBeforeIsRead()
    {
        const QByteArray name = QFile::encodeName(storePath());
        timespec ahead{};
        ::clock_gettime(CLOCK_REALTIME, &ahead);
        ahead.tv_sec += 10; // past the clock, so that only the stamps count
        ahead.tv_nsec = 0;
        const auto stamp = [&](long ns) {
            const timespec times[2] = {{0, UTIME_OMIT}, {ahead.tv_sec, ns}};
            QVERIFY(::utimensat(AT_FDCWD, name.constData(), times, 0) == 0);
        };
        writeAll(storePath(), "[Test]\nCount=1\n");
        stamp(0);
        UserStore store;
        int count = 0;
        const auto read = [&] {
            store.sync();
            count = store.settings().value("Test/Count").toInt();
        };
        QVERIFY(store.exclusive(read));
        QCOMPARE(count, 1);
        const QString other = storePath() + ".other";
        writeAll(other, "[Test]\nCount=2\n");
        QVERIFY(::rename(QFile::encodeName(other).constData(), name.constData()) == 0);
        stamp(500000); // 1 ms later falls in the millisecond of the last stamp
        QVERIFY(store.exclusive(read));
        QCOMPARE(count, 2);
    }

    // Qt takes a lock file of its own (Tavolin.ini.lock) while it writes, and
    // reads one it finds there: a named pipe in its place would hold the
    // writer for ever. The write is refused instead, the pipe left alone.
    void aPipeAtQtsLockFileIsRefused()
    {
        QTemporaryDir home;
        const QString pipe = home.filePath("Tavolin.ini.lock");
        QVERIFY(oddstore::make(oddstore::Kind::NamedPipe, pipe).isEmpty());
        const QString before = oddstore::snapshot(home.path());
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), {"--add-to-count", "1"});
        const bool ended = writer.waitForFinished(30000);
        if (!ended) { // a reader waits on the pipe: give it a writer to let it go
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            writer.kill();
            writer.waitForFinished();
        }
        QVERIFY2(ended, "the writer waited on the pipe");
        QCOMPARE(writer.exitCode(), 1);
        QCOMPARE(writer.readAllStandardError(),
                 QByteArray("write 0: a named pipe stands where its lock file Tavolin.ini.lock "
                            "should be\n"));
        QCOMPARE(oddstore::snapshot(home.path()), before);
    }

    // Who holds the lock file comes from its text: shown with its control
    // characters escaped, never as they are.
    void aHolderIsNamedWithItsTextEscaped()
    {
        const QString lockName = storePath() + ".writer";
        const int lock =
            ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        const auto unlock = qScopeGuard([&] {
            ::close(lock);
            QFile::remove(lockName);
        });
        struct flock hold {
        };
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        QVERIFY(::fcntl(lock, F_OFD_SETLK, &hold) == 0);
        QVERIFY(::write(lock, "42\x1b[2J\x9b\n", 8) == 8);
        UserStore store;
        bool ran = false;
        QString why;
        QVERIFY(!store.exclusive([&] { ran = true; }, &why));
        QVERIFY(!ran);
        QCOMPARE(why, QStringLiteral("process 42\\x1b[2J\\x9b has held its lock file %1 for more "
                                     "than 5 seconds")
                          .arg(lockName));
    }

    void printableText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
        QTest::newRow("UTF-8 kept") << QByteArray("/home/j\xc3\xb6rg") << "/home/j\u00f6rg";
        QTest::newRow("escape sequence") << QByteArray("a\x1b[31mb") << "a\\x1b[31mb";
        QTest::newRow("newline, tab, bell, DEL")
            << QByteArray("a\nb\tc\x07\x7f") << "a\\x0ab\\x09c\\x07\\x7f";
        QTest::newRow("C1 CSI in UTF-8") << QByteArray("a\xc2\x9b"
                                                       "2J")
                                         << "a\\x9b2J";
        QTest::newRow("not UTF-8") << QByteArray("a\x9b\xff") << "a\\x9b\\xff";
        QTest::newRow("already escaped: unchanged") << QByteArray("a\\x1b") << "a\\x1b";
    }
    void printableText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(printable(bytes), shown);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--add-to-count") == 0) {
        QCoreApplication app(argc, argv);
        return addToCount(QByteArray(argv[2]).toInt());
    }
    if (argc == 3 && qstrcmp(argv[1], "--save-and-linger") == 0) {
        QCoreApplication app(argc, argv);
        return saveAndLinger(QFile::decodeName(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
