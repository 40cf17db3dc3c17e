// SPDX-License-Identifier: MIT
// The program as users get it: build/quorvane under a real X server (Xvfb),
// driven by real input (xdotool), talking to pseudo-terminals the test holds.
#include "desktop.h"
#include "ptyfarend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace desktop;

class TestEndToEnd : public QObject
{
    Q_OBJECT
    XServer m_x;

private slots:
    void initTestCase() { QVERIFY2(m_x.start(), "no X server"); }

    void savedPortPresent()
    {
        PtyFarEnd far;
        MainProgram program(iniFor({{2, far.path()}}, 4800, 2));
        program.start();
        QVERIFY(waitForRate(far, 4800));
        // Start-up ends by setting the time-outs: at 4800 bit/s a 2 ms read
        // interval, which the terminal's timer holds as VMIN 1, VTIME 0.1 s.
        QTRY_VERIFY(far.lineSettings().vmin == 1 && far.lineSettings().vtime == 1);
        QTest::qWait(300);
        QVERIFY(!windowVisible("^Quorvane$")); // the dialog stays hidden
        // A pty keeps 8 data bits and no parity whatever is asked, so only
        // what it does keep is checked here.
        const PtyFarEnd::LineSettings s = far.lineSettings();
        QVERIFY(!s.twoStopBits && !s.rtsCts && !s.xonXoff && !s.outputProcessing);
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
        MainProgram program(iniFor({{1, com1.path()}, {2, com2.path()}}, 9600, 9));
        program.start();
        const unsigned long dialog = waitForWindow("^Quorvane$");
        QVERIFY2(dialog != 0, "the port dialog did not come up");
        // Task bars and window switchers show the program's icon for both.
        for (const unsigned long window : {program.main, dialog})
            QTRY_VERIFY(iconSizes(window).contains(QSize(48, 48)));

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
        MainProgram program(iniFor({{3, far.path()}}, 2400, 3));
        program.start();
        QVERIFY(waitForRate(far, 2400));
        const QByteArray before = program.ini();
        // The last commands before Exit still reach the board.
        program.focus(program.main);
        program.click(program.knobCentre(1));
        program.keys({"Home"});
        program.click(program.at(mainlayout::kExitButton));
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
        MainProgram program{QByteArray()};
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

    void adapterPulledOutAndPluggedBackIn()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("usb-adapter"); // the adapter's stable name
        auto far = std::make_unique<PtyFarEnd>();
        QVERIFY(QFile::link(far->path(), link));
        MainProgram program(iniFor({{1, link}}, 2400, 1));
        program.start();
        QVERIFY(waitForRate(*far, 2400));
        QVERIFY(visibleWindows("^Quorvane$").isEmpty());

        far->hangUp();
        program.focus(program.main);
        program.click(program.knobCentre(1));
        program.keys({"Right", "Right", "Right"});
        QVERIFY(waitForWindow("^Quorvane$") != 0);
        program.click(program.knobCentre(1));
        program.keys({"Right", "Right", "Right", "Right"});
        program.click(program.knobCentre(6));
        program.keys({"End", "Left"});
        QTest::qWait(500);
        QCOMPARE(visibleWindows("^Quorvane$").size(), 1); // one box for one loss
        const int knob1 = 125 + 7,
                  knob6 = 224; // from the middle: seven steps right; the end, one back

        // Plugged in again: the same name, a new node. No box; what was turned
        // meanwhile goes out, once per knob, nothing for the other six.
        PtyFarEnd again;
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again.path(), link));
        QVERIFY(waitForRate(again, 2400));
        QTRY_VERIFY(visibleWindows("^Quorvane$").isEmpty());
        again.waitQuiet(500, 5000);
        bool whole = false;
        const auto returned = again.pairs(&whole);
        QVERIFY(whole);
        QString got;
        for (const auto &p : returned)
            got += QStringLiteral("%1:%2 ").arg(p.channel).arg(p.position);
        QVERIFY2(returned.size() == 2, qPrintable(got));
        QVERIFY2(returned[0] == (PtyFarEnd::Pair{0, uint8_t(knob1)}), qPrintable(got));
        QVERIFY2(returned[1] == (PtyFarEnd::Pair{5, uint8_t(knob6)}), qPrintable(got));
        again.clear();
        program.click(program.knobCentre(1));
        program.keys({"End"});
        again.waitQuiet(300, 5000);
        const auto pairs = again.pairs(&whole);
        QVERIFY(whole);
        QVERIFY(!pairs.empty());
        QVERIFY(pairs.back() == (PtyFarEnd::Pair{0, 225}));
        requestClose(program.main);
        QVERIFY(program.waitForEnd());
    }

    void savedPortHeldByAnotherProgram()
    {
        PtyFarEnd far;
        MainProgram holder(iniFor({{1, far.path()}}, 9600, 1));
        holder.start();
        QVERIFY(waitForRate(far, 9600));

        MainProgram second(iniFor({{1, far.path()}}, 9600, 1));
        second.start();
        // The port is listed, but held: the dialog says so instead of hiding.
        QVERIFY2(waitForWindow("^Quorvane$", 15000, second.pid()) != 0,
                 "no dialog for the held port");
        requestClose(second.main);
        QVERIFY(second.waitForEnd());
        requestClose(holder.main);
        QVERIFY(holder.waitForEnd());
    }

    void terminationSavesLikeClosing_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGQUIT") << int(SIGQUIT);
    }
    void terminationSavesLikeClosing()
    {
        QFETCH(int, signo);
        PtyFarEnd far;
        MainProgram program(iniFor({{1, far.path()}}, 0, 0)); // no saved settings: 1200 on COM1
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
