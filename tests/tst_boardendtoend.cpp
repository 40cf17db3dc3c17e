// SPDX-License-Identifier: MIT
// The program and the virtual board as users run them: two processes under a
// real X server, sharing one settings folder, the knobs turned with xdotool.
#include "boardrig.h"
#include "ptyfarend.h"
#include "servo/pulse.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace desktop;

namespace
{

// Long enough that whatever a click or a key may have sent is through.
constexpr int kQuietMs = 400;

QString text(const QList<BoardProcess::Command> &commands)
{
    QStringList s;
    for (const auto &c : commands)
        s << QStringLiteral("%1:%2").arg(c.channel).arg(c.position);
    return s.join(' ');
}

// Turns one knob with a quick burst of keys and checks what the board got:
// the knob's commands with their pulse widths, no faster than the line rate
// allows (20 bit times a command). The knob sends no faster than the line
// either, so a burst may skip steps in between, never its first or last.
void burst(MainProgram &program, BoardProcess &board, int knob, const QStringList &keys,
           const QList<int> &positions, int rate)
{
    program.focus(program.main);
    program.click(program.knobCentre(knob));
    board.waitQuiet(kQuietMs);
    const int from = board.out().size();
    program.keys(keys, 0);
    QVERIFY(board.waitForCommands(2, from));
    board.waitQuiet(kQuietMs);
    const QList<BoardProcess::Command> got = board.commands(from);
    QVERIFY2(got.first().channel == knob - 1 && got.first().position == positions.first(),
             qPrintable(text(got)));
    QVERIFY2(got.last().position == positions.last(), qPrintable(text(got)));
    qsizetype next = 0;
    for (const auto &c : got) {
        QCOMPARE(c.channel, knob - 1);
        QCOMPARE(c.pulseUs, servo::pulseWidthUs(c.position));
        next = positions.indexOf(c.position, next); // in the order of the keys
        QVERIFY2(next >= 0, qPrintable(text(got)));
    }
    // The first command after a quiet line may find the board's UART idle and
    // be taken at once; every later one waits its 20 bit times.
    const double lineTime = std::max<qsizetype>(0, got.size() - 2) * 20.0 / rate;
    QVERIFY2(got.last().at - got.first().at >= 0.7 * lineTime,
             qPrintable(QStringLiteral("%1 commands in %2 s at %3 bit/s")
                            .arg(got.size())
                            .arg(got.last().at - got.first().at)
                            .arg(rate)));
    QVERIFY(board.err().isEmpty());
    // The program's read-out says the same.
    QCOMPARE(program.readout(knob), QString::number(positions.last()));
}

// Someone else's terminal on a given pty number, as a new terminal window
// would get it: the master held here, a session on the slave whose
// controlling terminal it is.
class OtherTerminal
{
public:
    explicit OtherTerminal(const QString &slave)
    {
        // The kernel hands out the lowest free number: ask until it comes.
        std::vector<int> others;
        for (int i = 0; i < 400 && m_master < 0; ++i) {
            const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0)
                break;
            if (QString::fromLocal8Bit(::ptsname(m)) == slave)
                m_master = m;
            else
                others.push_back(m);
        }
        for (const int m : others)
            ::close(m);
        if (m_master < 0)
            return;
        m_session.setStandardInputFile(slave);
        m_session.start("setsid", {"--ctty", "sleep", "120"});
        m_session.waitForStarted();
    }
    ~OtherTerminal()
    {
        m_session.kill();
        m_session.waitForFinished();
        if (m_master >= 0)
            ::close(m_master);
    }
    // False when another process held the number at the time.
    bool holdsTerminal() const { return m_master >= 0; }
    // Up once the session has its terminal (setsid has become sleep).
    bool up() const
    {
        return m_master >= 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_session.processId()))
                                    .symLinkTarget()
                                    .endsWith("/sleep");
    }
    // The terminal's settings, as its master sees them.
    QByteArray settings() const
    {
        termios t{};
        if (::tcgetattr(m_master, &t) != 0)
            return "unreadable";
        return QByteArray(reinterpret_cast<const char *>(&t), sizeof t);
    }
    QByteArray received() const
    {
        QByteArray all;
        char buffer[256];
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return all;
    }

private:
    int m_master = -1;
    QProcess m_session;
};

} // namespace

class TestBoardEndToEnd : public QObject
{
    Q_OBJECT
    XServer m_x;

private slots:
    void initTestCase() { QVERIFY2(m_x.start(), "no X server"); }

    // A board killed with SIGKILL leaves its link; its pty number goes to a
    // new terminal. The program neither reconnects to it while it watches
    // for the lost port nor opens it at the next start.
    void aKilledBoardsPtyInOtherHandsGetsNothing()
    {
        BoardRig rig(4800);
        QVERIFY(rig.start());
        MainProgram &program = rig.program;
        BoardProcess &board = rig.board;
        QCOMPARE(board.portNumber, 1);
        QVERIFY(board.waitForOut(QRegularExpression("^line 4800 bit/s")));

        ::kill(static_cast<pid_t>(board.process().processId()), SIGKILL);
        QVERIFY(board.process().waitForFinished(5000));
        QVERIFY(QFileInfo(board.link).isSymLink()); // left behind
        program.focus(program.main);
        program.click(program.knobCentre(2));
        program.keys({"Right"});
        QVERIFY2(waitForWindow("^Quorvane$") != 0, "the loss was not reported");

        // Some other process may hold the number for a while.
        std::unique_ptr<OtherTerminal> terminal;
        QTRY_VERIFY_WITH_TIMEOUT(
            (terminal = std::make_unique<OtherTerminal>(board.target))->holdsTerminal(), 10000);
        OtherTerminal &other = *terminal;
        QTRY_VERIFY(other.up());
        const QByteArray settings = other.settings();
        program.focus(program.main);
        program.click(program.knobCentre(2));
        program.keys({"Right", "Right"});
        QTest::qWait(3000);                   // the watch looks every second
        QVERIFY(windowVisible("^Quorvane$")); // still lost
        QCOMPARE(other.received(), QByteArray());
        QCOMPARE(other.settings(), settings);
        requestClose(program.main);
        QVERIFY(program.waitForEnd());

        // The next start: COM1 at 4800 saved, the link still there.
        MainProgram next(program.ini());
        next.start();
        QVERIFY2(waitForWindow("^Quorvane$", 15000, next.pid()) != 0,
                 "no dialog for the unavailable port");
        QTest::qWait(500);
        QCOMPARE(other.received(), QByteArray());
        QCOMPARE(other.settings(), settings);
        requestClose(next.main);
        QVERIFY(next.waitForEnd());
    }

    // A board started after the program is in the port list once the dialog
    // loads again: OK and Cancel only hide it, its close box ends it, and the
    // next Setup -> Port Settings loads it anew. Chosen there, the board gets
    // the knob's commands.
    void aBoardStartedLaterIsListedWhenTheDialogLoadsAgain()
    {
        PtyFarEnd adapter;
        QVERIFY(adapter.ok());
        MainProgram program(iniFor({{1, adapter.path()}}, 9600, 1));
        program.start();
        QVERIFY(waitForRate(adapter, 9600));
        QTemporaryDir runtime;
        QVERIFY(makePrivate(runtime.path()));
        BoardProcess board(BoardProcess::environment(program.home(), runtime.path()));
        QVERIFY(board.start());
        QVERIFY(board.portNumber > 1 && board.portNumber < 10);
        // The board's number typed into the port list (a list searches what
        // is typed into it), 1200 bit/s, OK.
        const QStringList boardAt1200{"c",   "o",    "m",    QString::number(board.portNumber),
                                      "Tab", "Home", "Down", "Tab",
                                      "Tab", "space"};

        // Cancel only hides the dialog, with the list it loaded.
        program.focus(program.main);
        program.keys({"ctrl+p"});
        unsigned long dialog = waitForWindow("^Quorvane$");
        QVERIFY2(dialog != 0, "the port dialog did not come up");
        program.focus(dialog);
        program.keys({"Escape"});
        QTRY_VERIFY(!windowVisible("^Quorvane$"));
        QCOMPARE(board.lastLine(), QString("line not opened yet"));

        // Its close box ends it; the next one loads the list anew.
        program.focus(program.main);
        program.keys({"ctrl+p"});
        dialog = waitForWindow("^Quorvane$");
        QVERIFY(dialog != 0);
        requestClose(dialog);
        QTRY_VERIFY(!windowVisible("^Quorvane$"));
        program.focus(program.main);
        program.keys({"ctrl+p"});
        dialog = waitForWindow("^Quorvane$");
        QVERIFY(dialog != 0);
        program.focus(dialog);
        program.keys(boardAt1200);
        QVERIFY(board.waitForOut(QRegularExpression("^line 1200 bit/s, 8N1, no flow control$")));
        adapter.clear();
        burst(program, board, 4, {"Home", "Right", "Right", "Right"}, {25, 26, 27, 28}, 1200);
        QCOMPARE(adapter.data(), QByteArray());
        requestClose(program.main);
        QVERIFY(program.waitForEnd());
        QVERIFY(
            program.ini().contains("PortNumber=" + QByteArray::number(board.portNumber) + "\n"));
        QVERIFY(board.stop(SIGTERM));
    }

    void knobsReachTheBoardAtTheRateTheProgramSets()
    {
        // The board takes COM1 in the program's own settings folder, where the
        // program has COM1 saved at 4800 bit/s.
        BoardRig rig(4800);
        QVERIFY(rig.startBoard());
        MainProgram &program = rig.program;
        BoardProcess &board = rig.board;
        QCOMPARE(board.portNumber, 1);
        QVERIFY(program.ini().contains("COM1=" + board.link.toLocal8Bit() + "\n"));

        program.start();
        QVERIFY(board.waitForOut(QRegularExpression("^line 4800 bit/s, 8N1, no flow control$")));
        // The saved port was found among the ports: the dialog stays hidden.
        QTest::qWait(300);
        QVERIFY(!windowVisible("^Quorvane$"));

        burst(program, board, 3,
              {"Home", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right",
               "Right", "Right", "Right", "Right"},
              {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37}, 4800);
        if (QTest::currentTestFailed())
            return;

        // Another rate in the dialog: the board's COM1 first in the port list,
        // 1200 second in the rate list, then OK.
        program.focus(program.main);
        const int from = board.out().size();
        program.keys({"ctrl+p"});
        const unsigned long dialog = waitForWindow("^Quorvane$");
        QVERIFY2(dialog != 0, "the port dialog did not come up");
        program.focus(dialog);
        program.keys({"Home", "Tab", "Home", "Down", "Tab", "Tab", "space"});
        QVERIFY(
            board.waitForOut(QRegularExpression("^line 1200 bit/s, 8N1, no flow control$"), from));
        QTest::qWait(300);
        QVERIFY(!windowVisible("^Quorvane$"));
        burst(
            program, board, 6,
            {"End", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left"},
            {225, 224, 223, 222, 221, 220, 219, 218, 217, 216, 215}, 1200);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(board.lastLine(), QString("line 1200 bit/s, 8N1, no flow control"));

        requestClose(program.main);
        QVERIFY(program.waitForEnd());
        const QByteArray ini = program.ini();
        QVERIFY(ini.contains("BitRate=1200\n"));
        QVERIFY(ini.contains("PortNumber=1\n"));
        QVERIFY(board.stop(SIGTERM));
        QVERIFY(!QFileInfo(board.link).isSymLink());
        QVERIFY(program.ini().contains("COM1=" + board.link.toLocal8Bit() + "\n"));
    }
};

QTEST_GUILESS_MAIN(TestBoardEndToEnd)
#include "tst_boardendtoend.moc"
