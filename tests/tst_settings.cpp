// SPDX-License-Identifier: MIT
// Saved bit rate and port number: defaults, corrections, bad text, the round
// trip through the real per-user INI file, and what else can stand there.
#include "oddstore.h"
#include "serial/portconfig.h"
#include "settings/portsettings.h"
#include "settings/settingskeys.h"
#include "settings/userstore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <memory>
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
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
