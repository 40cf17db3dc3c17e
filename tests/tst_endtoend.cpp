// SPDX-License-Identifier: MIT
// The program as users get it: build/quorvane under a real X server (Xvfb),
// driven by real input (xdotool), talking to pseudo-terminals the test holds.
#include "ptyfarend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <csignal>
#include <memory>

namespace
{

constexpr int kTwipsPerPixel = 15;
int px(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

QString g_display;

QString run(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", g_display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xdo(const QStringList &args)
{
    return run("xdotool", args);
}

// What a window manager sends when the user clicks the close box or presses Alt+F4.
void requestClose(unsigned long window)
{
    Display *d = XOpenDisplay(g_display.toLocal8Bit().constData());
    QVERIFY(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
}

// Waits for a visible window whose title matches; 0 when none comes.
unsigned long waitForWindow(const QString &titleRegex, int timeoutMs = 15000)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        const QString ids = xdo({"search", "--onlyvisible", "--name", titleRegex});
        if (!ids.isEmpty())
            return ids.split('\n').first().toULong();
        QTest::qWait(100);
    }
    return 0;
}

bool windowVisible(const QString &titleRegex)
{
    return !xdo({"search", "--onlyvisible", "--name", titleRegex}).isEmpty();
}

QRect geometry(unsigned long window)
{
    const QString shell = xdo({"getwindowgeometry", "--shell", QString::number(window)});
    QHash<QString, int> v;
    for (const QString &line : shell.split('\n'))
        v.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
}

// One run of the program with its own settings folder.
class Program
{
public:
    explicit Program(const QByteArray &ini)
    {
        QFile f(m_home.filePath("Tavolin.ini"));
        if (f.open(QIODevice::WriteOnly))
            f.write(ini);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", g_display);
        env.insert("XDG_CONFIG_HOME", m_home.path());
        env.remove("QT_QPA_PLATFORM");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUORVANE_BINARY), {});
        QVERIFY(m_process.waitForStarted());
        main = waitForWindow("^ +Quorvane Ver 1\\.2$");
        QVERIFY(main != 0);
        frame = geometry(main);
        // The client area sits under the menu bar, at the bottom of the window.
        client = QPoint(frame.x(), frame.y() + frame.height() - px(5985));
    }
    bool waitForEnd(int timeoutMs = 10000)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
            qWarning("the program is still running");
            return false;
        }
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            qWarning("the program ended with status %d, code %d", int(m_process.exitStatus()),
                     m_process.exitCode());
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    void signal(int signo) { ::kill(static_cast<pid_t>(m_process.processId()), signo); }
    QString storePath() const { return m_home.filePath("Tavolin.ini"); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QByteArray ini() const
    {
        QFile f(m_home.filePath("Tavolin.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Screen position of a point given in the client area's twips.
    QPoint at(int x, int y) const { return client + QPoint(px(x), px(y)); }
    QPoint knobCentre(int knob) const
    {
        const int k = (knob - 1) % 4, r = (knob - 1) / 4;
        return at(240 + 1320 * k + 1095 / 2, 2640 * r + 840 + 1095 / 2);
    }
    QPoint readoutCentre(int knob) const
    {
        const int k = (knob - 1) % 4, r = (knob - 1) / 4;
        return at(240 + 1320 * k + 240 + 615 / 2, 2640 * r + 2160 + 285 / 2);
    }
    void click(QPoint p)
    {
        xdo({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"});
        QTest::qWait(150);
    }
    void focus(unsigned long window)
    {
        xdo({"windowfocus", "--sync", QString::number(window)});
        QTest::qWait(200);
    }
    void keys(const QStringList &names)
    {
        xdo(QStringList{"key", "--delay", "60"} + names);
        QTest::qWait(200);
    }
    // The read-out's text, copied through the clipboard as a user would.
    QString readout(int knob)
    {
        click(readoutCentre(knob));
        keys({"ctrl+a", "ctrl+c"});
        return run("xclip", {"-o", "-selection", "clipboard"}, 3000);
    }

    unsigned long main = 0;
    QRect frame;
    QPoint client;

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

// Waits until the program has set the pty's line to the given rate.
bool waitForRate(const PtyFarEnd &far, uint32_t rate)
{
    for (int i = 0; i < 100; ++i) {
        if (far.lineSettings().speed == rate)
            return true;
        QTest::qWait(100);
    }
    return false;
}

QByteArray iniFor(const QList<QPair<int, QString>> &ports, int bitRate, int portNumber)
{
    QByteArray ini = "[Ports]\n";
    for (const auto &[n, path] : ports)
        ini += "COM" + QByteArray::number(n) + "=" + path.toLocal8Bit() + "\n";
    if (bitRate)
        ini += "[Startup]\nBitRate=" + QByteArray::number(bitRate) +
               "\nPortNumber=" + QByteArray::number(portNumber) + "\n";
    return ini;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
    QProcess m_xvfb;

private slots:
    void initTestCase()
    {
        for (int n = 99; n > 20 && g_display.isEmpty(); --n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_xvfb.start("Xvfb", {QStringLiteral(":%1").arg(n), "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp"});
            if (!m_xvfb.waitForStarted())
                QFAIL("Xvfb is not installed (tools/install-deps.sh --test installs it)");
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            for (int i = 0; i < 50 && !QFile::exists(socket); ++i)
                QTest::qWait(100);
            if (QFile::exists(socket) && m_xvfb.state() == QProcess::Running)
                g_display = QStringLiteral(":%1").arg(n);
        }
        QVERIFY2(!g_display.isEmpty(), "no X server");
    }
    void cleanupTestCase()
    {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }

    void savedPortPresent()
    {
        PtyFarEnd far;
        Program program(iniFor({{2, far.path()}}, 4800, 2));
        program.start();
        QVERIFY(waitForRate(far, 4800));
        // Start-up ends by setting the time-outs: at 4800 bit/s a 2 ms read
        // interval, which the terminal's timer holds as VMIN 1, VTIME 0.1 s.
        QTRY_VERIFY(far.lineSettings().vmin == 1 && far.lineSettings().vtime == 1);
        QTest::qWait(300);
        QVERIFY(!windowVisible("^Quorvane$")); // the dialog stays hidden
        const PtyFarEnd::LineSettings s = far.lineSettings();
        QCOMPARE(s.dataBits, 8);
        QVERIFY(!s.parity && !s.twoStopBits && !s.rtsCts && !s.xonXoff && !s.outputProcessing);
        QVERIFY(far.data().isEmpty()); // nothing sent at start-up

        // Keys on a focused knob: Knob2 takes focus from a click on it.
        program.focus(program.main);
        program.click(program.knobCentre(2));
        far.waitQuiet(300, 3000);
        far.clear();
        program.keys({"Right", "Right", "Up", "Prior", "Left"});
        far.waitQuiet(300, 5000);
        bool whole = false;
        auto pairs = far.pairs(&whole);
        QVERIFY(whole);
        QCOMPARE(pairs.size(), size_t(5));
        QList<int> positions;
        for (const auto &p : pairs) {
            QCOMPARE(p.channel, uint8_t(1));
            positions << p.position;
        }
        const int start = positions.first() - 1;
        QCOMPARE(positions, (QList<int>{start + 1, start + 2, start + 3, start + 13, start + 12}));
        QCOMPARE(program.readout(2), QString::number(positions.last()));

        // A real drag on Knob7.
        far.clear();
        const QPoint c = program.knobCentre(7);
        QStringList drag{
            "mousemove", "--sync", QString::number(c.x() - 20), QString::number(c.y() + 20),
            "mousedown", "1"};
        for (int step = 1; step <= 8; ++step)
            drag << "mousemove"
                 << "--sync" << QString::number(c.x() - 20 + 5 * step)
                 << QString::number(c.y() + 20 - 6 * step) << "sleep"
                 << "0.05";
        drag << "mouseup"
             << "1";
        xdo(drag);
        far.waitQuiet(300, 5000);
        pairs = far.pairs(&whole);
        QVERIFY(whole);
        QVERIFY2(!pairs.empty(), "the drag sent nothing");
        for (const auto &p : pairs)
            QCOMPARE(p.channel, uint8_t(6));
        QCOMPARE(program.readout(7), QString::number(pairs.back().position));
        QCOMPARE(program.readout(2), QString::number(positions.last())); // others untouched

        requestClose(program.main);
        QVERIFY(program.waitForEnd());
        const QByteArray ini = program.ini();
        QVERIFY(ini.contains("BitRate=4800\n"));
        QVERIFY(ini.contains("PortNumber=2\n"));
    }

    void savedPortMissingThenChosenInTheDialog()
    {
        PtyFarEnd com1, com2;
        Program program(iniFor({{1, com1.path()}, {2, com2.path()}}, 9600, 9));
        program.start();
        const unsigned long dialog = waitForWindow("^Quorvane$");
        QVERIFY2(dialog != 0, "the port dialog did not come up");

        // Keyboard only: the port list first, then the rate list, then OK.
        program.focus(dialog);
        program.keys({"Home", "Down", "Tab", "Home", "Down", "Down", "Down", "Down", "Down", "Tab",
                      "Tab", "space"});
        QVERIFY(waitForRate(com2, 19200));
        QTest::qWait(300);
        QVERIFY(!windowVisible("^Quorvane$"));

        program.focus(program.main);
        program.click(program.knobCentre(4));
        program.keys({"End"});
        com2.waitQuiet(300, 5000);
        bool whole = false;
        const auto pairs = com2.pairs(&whole);
        QVERIFY(whole);
        QVERIFY(!pairs.empty());
        QVERIFY(pairs.back() == (PtyFarEnd::Pair{3, 225}));
        QVERIFY(com1.data().isEmpty());

        requestClose(program.main);
        QVERIFY(program.waitForEnd());
        const QByteArray ini = program.ini();
        QVERIFY(ini.contains("BitRate=19200\n"));
        QVERIFY(ini.contains("PortNumber=2\n"));
    }

    void exitButtonSavesNothing()
    {
        PtyFarEnd far;
        Program program(iniFor({{3, far.path()}}, 2400, 3));
        program.start();
        QVERIFY(waitForRate(far, 2400));
        const QByteArray before = program.ini();
        // The last commands before Exit still reach the board.
        program.focus(program.main);
        program.click(program.knobCentre(1));
        program.keys({"Home"});
        program.click(program.at(720 + 4095 / 2, 5520 + 375 / 2)); // Exit
        QVERIFY(program.waitForEnd());
        QCOMPARE(program.ini(), before);
        far.waitQuiet(300, 3000);
        bool whole = false;
        const auto pairs = far.pairs(&whole);
        QVERIFY(whole);
        QVERIFY(!pairs.empty());
        QVERIFY(pairs.back() == (PtyFarEnd::Pair{0, 25}));
    }

    void unwritableStoreIsReportedThenTheProgramEnds()
    {
        Program program{QByteArray()};
        QVERIFY(QFile::remove(program.storePath()));
        QVERIFY(QDir().mkpath(program.storePath())); // a folder where the file should be
        program.start();
        QTest::qWait(500);
        const QStringList before = xdo({"search", "--onlyvisible", "--name", "^Quorvane$"})
                                       .split('\n', Qt::SkipEmptyParts);
        requestClose(program.main);
        QString box;
        for (int i = 0; i < 100 && box.isEmpty(); ++i) {
            QTest::qWait(100);
            for (const QString &id :
                 xdo({"search", "--onlyvisible", "--name", "^Quorvane$"}).split('\n')) {
                if (!id.isEmpty() && !before.contains(id))
                    box = id;
            }
        }
        QVERIFY2(!box.isEmpty(), "no message box");
        QVERIFY(program.running()); // it waits for the user to read it
        program.focus(box.toULong());
        program.keys({"Return"});
        QVERIFY(program.waitForEnd());
        QVERIFY(QFileInfo(program.storePath()).isDir());
    }

    void terminationSavesLikeClosing_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSavesLikeClosing()
    {
        QFETCH(int, signo);
        PtyFarEnd far;
        Program program(iniFor({{1, far.path()}}, 0, 0)); // no saved settings: 1200 on COM1
        program.start();
        QVERIFY(waitForRate(far, 1200));
        program.signal(signo);
        QVERIFY(program.waitForEnd());
        const QByteArray ini = program.ini();
        QVERIFY(ini.contains("BitRate=1200\n"));
        QVERIFY(ini.contains("PortNumber=1\n"));
        QVERIFY(ini.contains("COM1=" + far.path().toLocal8Bit()));
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
