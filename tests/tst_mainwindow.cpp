// SPDX-License-Identifier: MIT
// The main window on a fake port: its layout, the commands its knobs send and
// how they are paced to the port, the Setup menu's windows, and Exit and closing.
#include "fakeport.h"
#include "serial/comport.h"
#include "ui/frmmain.h"
#include "ui/frmportsettings.h"
#include "ui/knob.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <array>
#include <memory>

namespace
{

// The window and the port it owns; the config outlives the window.
struct Rig {
    PortConfig config;
    FakePort *port = nullptr;
    std::unique_ptr<frmMain> w;

    Rig()
    {
        auto fake = std::make_unique<FakePort>();
        port = fake.get();
        w = std::make_unique<frmMain>(std::move(fake), config);
    }

    // The port open as start-up leaves it: configured and opened on COM1.
    void openOnCom1()
    {
        port->present = {1};
        config.PortNumber = 1;
        config.BitRate = 9600;
        QVERIFY(w->reopenPort(9600, 1));
        port->log.clear();
    }

    std::array<Knob *, 8> knobs() const
    {
        return {w->Knob1, w->Knob2, w->Knob3, w->Knob4, w->Knob5, w->Knob6, w->Knob7, w->Knob8};
    }
    std::array<QLineEdit *, 8> readouts() const
    {
        return {w->Text1, w->Text2, w->Text3, w->Text4, w->Text5, w->Text6, w->Text7, w->Text8};
    }
    QStringList readoutTexts() const
    {
        QStringList texts;
        for (const QLineEdit *t : readouts())
            texts << t->text();
        return texts;
    }
};

int topLevelsOf(const char *className)
{
    int n = 0;
    for (const QWidget *w : QApplication::topLevelWidgets())
        n += qstrcmp(w->metaObject()->className(), className) == 0;
    return n;
}

QList<int> probedPorts(const QStringList &log)
{
    QList<int> numbers;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("open ")))
            numbers << line.section(QLatin1Char(' '), 1, 1).toInt();
    }
    return numbers;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void captionAndClientArea()
    {
        Rig rig;
        QCOMPARE(rig.w->windowTitle(), QStringLiteral("                Quorvane Ver 1.2"));
        QWidget *client = rig.w->centralWidget();
        QVERIFY(client);
        QCOMPARE(client->objectName(), QStringLiteral("client"));
        QCOMPARE(client->size(), QSize(369, 399));
        QCOMPARE(twipsSize(5535, 5985), QSize(369, 399));
    }

    void startsCentredAndSilent()
    {
        Rig rig;
        for (const Knob *k : rig.knobs()) {
            QCOMPARE(k->value(), 125);
            QCOMPARE(k->minimum(), 25);
            QCOMPARE(k->maximum(), 225);
        }
        QCOMPARE(rig.readoutTexts(), QStringList(8, QString()));
        QVERIFY(rig.port->log.isEmpty());
    }

    void cellLayout_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("label");
        QTest::newRow("#1") << 1 << "Label1";
        QTest::newRow("#2") << 2 << "Label5";
        QTest::newRow("#3") << 3 << "Label23";
        QTest::newRow("#4") << 4 << "Label24";
        QTest::newRow("#5") << 5 << "Label25";
        QTest::newRow("#6") << 6 << "Label26";
        QTest::newRow("#7") << 7 << "Label27";
        QTest::newRow("#8") << 8 << "Label28";
    }
    void cellLayout()
    {
        QFETCH(int, cell);
        QFETCH(QString, label);
        Rig rig;
        const int k = (cell - 1) % 4;
        const int X = 240 + 1320 * k;
        const int Y = 2640 * ((cell - 1) / 4);
        QCOMPARE(rig.knobs()[cell - 1]->geometry(), twipsRect(X, Y + 840, 1095, 1095));
        QCOMPARE(rig.readouts()[cell - 1]->geometry(),
                 twipsRect(X + 240, Y + 2160, 615, cell == 6 ? 315 : 285));
        const QLabel *number = rig.w->findChild<QLabel *>(label);
        QVERIFY(number);
        QCOMPARE(number->text(), QStringLiteral("#%1").arg(cell));
        if (cell == 1)
            QCOMPARE(number->geometry(), twipsRect(120, 240, 1215, 255));
    }

    void knobSendsItsCommand_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("key");   // 0: set the value instead
        QTest::addColumn<int>("value"); // for setValue
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("knob 3 to 140") << 3 << 0 << 140 << "140" << QByteArray("\x02\x8c", 2);
        QTest::newRow("knob 1 to the minimum") << 1 << 0 << 25 << "25" << QByteArray("\x00\x19", 2);
        QTest::newRow("knob 8 to the maximum")
            << 8 << 0 << 225 << "225" << QByteArray("\x07\xe1", 2);
        QTest::newRow("knob 5 past the maximum")
            << 5 << 0 << 300 << "225" << QByteArray("\x04\xe1", 2);
        QTest::newRow("knob 3 up a step")
            << 3 << int(Qt::Key_Up) << 0 << "126" << QByteArray("\x02\x7e", 2);
        QTest::newRow("knob 4 page down")
            << 4 << int(Qt::Key_PageDown) << 0 << "115" << QByteArray("\x03\x73", 2);
        QTest::newRow("knob 6 to the end")
            << 6 << int(Qt::Key_End) << 0 << "225" << QByteArray("\x05\xe1", 2);
        // No change of value, no command.
        QTest::newRow("knob 2 to where it is") << 2 << 0 << 125 << "" << QByteArray();
    }
    void knobSendsItsCommand()
    {
        QFETCH(int, cell);
        QFETCH(int, key);
        QFETCH(int, value);
        QFETCH(QString, shown);
        QFETCH(QByteArray, sent);
        Rig rig;
        rig.openOnCom1();
        Knob *knob = rig.knobs()[cell - 1];
        if (key)
            QTest::keyClick(knob, Qt::Key(key));
        else
            knob->setValue(value);

        QCOMPARE(rig.port->sent.toHex(' '), sent.toHex(' '));
        QStringList expected(8, QString());
        expected[cell - 1] = shown;
        QCOMPARE(rig.readoutTexts(), expected);
    }

    void commandsGoOutInTheOrderGiven()
    {
        Rig rig;
        rig.openOnCom1();
        rig.w->Knob1->setValue(100);
        rig.w->Knob2->setValue(200);
        QCOMPARE(rig.port->sent.toHex(' '), QByteArray("00 64 01 c8"));
        rig.w->Knob1->setValue(101);
        QCOMPARE(rig.readoutTexts(), (QStringList{"101", "200", "", "", "", "", "", ""}));
        QCOMPARE(rig.port->sent.toHex(' '), QByteArray("00 64 01 c8 00 65"));
    }

    void typedTextIsNeverSent()
    {
        Rig rig;
        rig.openOnCom1();
        rig.w->Knob4->setValue(130);
        QCOMPARE(rig.w->Text4->text(), QStringLiteral("130"));
        rig.w->Text4->selectAll();
        QTest::keyClicks(rig.w->Text4, "77");
        QTest::keyClick(rig.w->Text4, Qt::Key_Return);
        QCOMPARE(rig.w->Text4->text(), QStringLiteral("77"));
        QCOMPARE(rig.port->sent.toHex(' '), QByteArray("03 82"));

        rig.w->Knob4->setValue(131);
        QCOMPARE(rig.w->Text4->text(), QStringLiteral("131"));
        QCOMPARE(rig.port->sent.toHex(' '), QByteArray("03 82 03 83"));
    }

    void knobOnAClosedPort()
    {
        Rig rig;
        QVERIFY(!rig.port->PortOpen());
        rig.w->Knob7->setValue(60);
        QTest::keyClick(rig.w->Knob7, Qt::Key_Down);
        QCOMPARE(rig.w->Text7->text(), QStringLiteral("59"));
        QVERIFY(rig.port->sent.isEmpty());
        QVERIFY(rig.port->log.isEmpty());
    }

    // One command time: 20 bit times, rounded up to the microsecond.
    void knobsPacedToTheOpenPort_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<qint64>("pacingUs");
        QTest::newRow("300") << 300 << true << qint64(66667);
        QTest::newRow("1200") << 1200 << true << qint64(16667);
        QTest::newRow("9600") << 9600 << true << qint64(2084);
        QTest::newRow("115200") << 115200 << true << qint64(174);
        QTest::newRow("port missing") << 1200 << false << qint64(0);
    }
    void knobsPacedToTheOpenPort()
    {
        QFETCH(int, rate);
        QFETCH(bool, opens);
        QFETCH(qint64, pacingUs);
        Rig rig;
        const auto pacings = [&] {
            QSet<qint64> us;
            for (const Knob *k : rig.knobs())
                us << k->pacing().count();
            return us;
        };
        QCOMPARE(pacings(), QSet<qint64>{0});

        rig.port->present = {1, 2};
        if (!opens)
            rig.port->present.remove(1);
        rig.w->reopenPort(rate, 1);
        QCOMPARE(rig.port->PortOpen(), opens);
        QCOMPARE(pacings(), QSet<qint64>{pacingUs});

        // The dialog's OK reopens the port: the knobs follow its new rate, or
        // go unpaced when the chosen port does not open.
        rig.port->present = {1, 2};
        frmPortSettings &dialog = rig.w->loadPortSettings();
        dialog.cboPort->setCurrentText(QStringLiteral("COM2"));
        dialog.cboBitRate->setCurrentText(QStringLiteral("2400"));
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        QCOMPARE(pacings(), QSet<qint64>{8334});
        rig.port->present.remove(2);
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        QVERIFY(!rig.port->PortOpen());
        QCOMPARE(pacings(), QSet<qint64>{0});
    }

    // A turn's last step held back by the pacing still reaches the port
    // before anything closes it, and at once when focus moves on.
    void pendingChangeGoesOutFirst_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("closedBy"); // the log line the command must come before
        QTest::newRow("closing the window") << "close"
                                            << "close 1";
        QTest::newRow("Exit") << "exit"
                              << "exit";
        QTest::newRow("OK in the dialog") << "ok"
                                          << "close 1";
        QTest::newRow("the dialog's first load") << "load"
                                                 << "close 1";
        QTest::newRow("the port opened again") << "reopen"
                                               << "close 1";
        QTest::newRow("Tab to the next knob") << "tab"
                                              << "";
    }
    void pendingChangeGoesOutFirst()
    {
        QFETCH(QString, then);
        QFETCH(QString, closedBy);
        Rig rig;
        rig.port->present = {1};
        rig.w->onUnload = [&] {
            if (rig.port->PortOpen())
                rig.port->setPortOpen(false);
        };
        rig.w->onExit = [&] { rig.port->log << QStringLiteral("exit"); };
        // 110 bit/s: a command takes 182 ms, so the second step is surely held back.
        rig.config.BitRate = 110;
        rig.config.PortNumber = 1;
        QVERIFY(rig.w->reopenPort(110, 1));
        if (then == QLatin1String("ok")) {
            frmPortSettings &dialog = rig.w->loadPortSettings();
            dialog.cboPort->setCurrentText(QStringLiteral("COM1"));
            dialog.cboBitRate->setCurrentText(QStringLiteral("300"));
        }
        if (then == QLatin1String("tab")) {
            rig.w->show();
            rig.w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(rig.w.get()));
        }
        rig.w->Knob3->setFocus();
        rig.port->log.clear();

        QTest::keyClick(rig.w->Knob3, Qt::Key_Up);
        QTest::keyClick(rig.w->Knob3, Qt::Key_Up);
        QCOMPARE(rig.port->log, (QStringList{"out 02", "out 7e"}));
        QVERIFY(rig.w->Knob3->changePending());

        if (then == QLatin1String("close"))
            rig.w->close();
        else if (then == QLatin1String("exit"))
            QTest::mouseClick(rig.w->Command1, Qt::LeftButton);
        else if (then == QLatin1String("ok"))
            QTest::mouseClick(rig.w->loadPortSettings().cmdOK, Qt::LeftButton);
        else if (then == QLatin1String("load"))
            rig.w->mnuPortSettings->trigger();
        else if (then == QLatin1String("reopen"))
            rig.w->reopenPort(110, 1);
        else
            QTest::keyClick(rig.w->Knob3, Qt::Key_Tab);

        QCOMPARE(rig.port->log.mid(2, 2), (QStringList{"out 02", "out 7f"}));
        if (!closedBy.isEmpty())
            QCOMPARE(rig.port->log.value(4), closedBy);
        else
            QCOMPARE(QApplication::focusWidget(), rig.w->Knob4);
        QCOMPARE(rig.w->Text3->text(), QStringLiteral("127"));
        QVERIFY(!rig.w->Knob3->changePending());
    }

    void resizingMovesNothing()
    {
        Rig rig;
        rig.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.w.get()));
        const QList<QWidget *> controls = rig.w->centralWidget()->findChildren<QWidget *>();
        QVERIFY(controls.size() > 40);
        const auto snapshot = [&] {
            QList<QRect> at;
            for (const QWidget *c : controls)
                at << QRect(c->mapTo(rig.w.get(), QPoint(0, 0)), c->size());
            return at;
        };
        const QList<QRect> before = snapshot();
        const QRect clientBefore = rig.w->centralWidget()->geometry();

        rig.w->resize(rig.w->width() + 300, rig.w->height() + 200);
        QCoreApplication::processEvents();
        QCOMPARE(snapshot(), before);
        QCOMPARE(rig.w->centralWidget()->geometry(), clientBefore);

        rig.w->showMaximized();
        QCoreApplication::processEvents();
        QCOMPARE(snapshot(), before);
        QCOMPARE(rig.w->centralWidget()->geometry(), clientBefore);
    }

    void tabOrder()
    {
        Rig rig;
        const QStringList expected{"Knob1", "Knob2", "Knob3",    "Knob4", "Knob5", "Knob6",
                                   "Knob7", "Knob8", "Command1", "Text2", "Text3", "Text4",
                                   "Text5", "Text1", "Text6",    "Text7", "Text8"};
        QStringList order;
        QWidget *w = rig.w->Knob1;
        while (order.size() < expected.size()) {
            if (w->focusPolicy() != Qt::NoFocus)
                order << w->objectName();
            w = w->nextInFocusChain();
            if (w == rig.w->Knob1)
                break;
        }
        QCOMPARE(order, expected);
    }

    void portSettingsIsOneDialog()
    {
        Rig rig;
        rig.port->present = {1, 2};
        QCOMPARE(rig.w->mnuPortSettings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QVERIFY(!rig.w->hasPortSettings());

        rig.w->mnuPortSettings->trigger();
        QPointer<frmPortSettings> first = &rig.w->loadPortSettings();
        rig.w->mnuPortSettings->trigger();
        QCOMPARE(&rig.w->loadPortSettings(), first.data());
        QCOMPARE(topLevelsOf("frmPortSettings"), 1);
        QVERIFY(first->isVisible());

        // The close box destroys it; the next use loads a new one.
        QVERIFY(first->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QVERIFY(!rig.w->hasPortSettings());
        rig.port->log.clear();

        rig.w->mnuPortSettings->trigger();
        QVERIFY(rig.w->hasPortSettings());
        QCOMPARE(topLevelsOf("frmPortSettings"), 1);
        QList<int> all;
        for (int n = com::kFirstPort; n <= com::kLastPort; ++n)
            all << n;
        QCOMPARE(probedPorts(rig.port->log), all);
        QVERIFY(rig.w->loadPortSettings().isVisible());
    }

    void dialogLoadedAgainKeepsTheCurrentChoice()
    {
        Rig rig;
        rig.port->present = {1, 2};
        rig.config.BitRate = 19200;
        rig.config.PortNumber = 2;
        QVERIFY(rig.w->reopenPort(19200, 2));
        QPointer<frmPortSettings> first = &rig.w->loadPortSettings();
        first->SetBitRateComboBox(); // as start-up does
        first->SetPortComboBox();
        first->show();
        QVERIFY(first->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());

        rig.w->mnuPortSettings->trigger();
        frmPortSettings &again = rig.w->loadPortSettings();
        QCOMPARE(again.cboPort->currentText(), QStringLiteral("COM2"));
        QCOMPARE(again.cboBitRate->currentText(), QStringLiteral("19200"));
        QTest::mouseClick(again.cmdOK, Qt::LeftButton);
        QCOMPARE(rig.config.BitRate, 19200);
        QCOMPARE(rig.config.PortNumber, int16_t(2));
        QVERIFY(rig.port->PortOpen());
        QVERIFY(!again.isVisible());
    }

    void infoWindowsOneEach_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("className");
        QTest::newRow("schematic") << "mnuSch" << QByteArray("frmPICsch");
        QTest::newRow("about") << "mnuAbout" << QByteArray("frmAbout");
    }
    void infoWindowsOneEach()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, className);
        Rig rig;
        QAction *a = action == QLatin1String("mnuSch") ? rig.w->mnuSch : rig.w->mnuAbout;
        a->trigger();
        a->trigger();
        QCOMPARE(topLevelsOf(className.constData()), 1);
        for (const QWidget *w : QApplication::topLevelWidgets()) {
            if (w->metaObject()->className() == className)
                QVERIFY(w->isVisible());
        }
        QVERIFY(rig.port->log.isEmpty());
    }

    void knobsWorkWithTheOtherWindowsOpen()
    {
        Rig rig;
        rig.openOnCom1();
        rig.w->show();
        rig.w->mnuPortSettings->trigger();
        rig.w->mnuSch->trigger();
        rig.w->mnuAbout->trigger();
        QVERIFY(rig.w->loadPortSettings().isVisible());
        QCOMPARE(topLevelsOf("frmPICsch"), 1);
        QCOMPARE(topLevelsOf("frmAbout"), 1);
        QVERIFY(rig.port->PortOpen());

        rig.port->sent.clear();
        rig.w->Knob6->setValue(150);
        QTest::keyClick(rig.w->Knob2, Qt::Key_Up);
        QCOMPARE(rig.port->sent.toHex(' '), QByteArray("05 96 01 7e"));
    }

    void exitButton()
    {
        Rig rig;
        int exits = 0, unloads = 0;
        rig.w->onExit = [&] { ++exits; };
        rig.w->onUnload = [&] { ++unloads; };
        rig.w->show();
        QTest::mouseClick(rig.w->Command1, Qt::LeftButton);
        QCOMPARE(rig.w->Command1->text(), QStringLiteral("Exit"));
        QCOMPARE(exits, 1);
        QCOMPARE(unloads, 0);
    }

    void closingUnloadsOnce()
    {
        Rig rig;
        int exits = 0, unloads = 0;
        rig.w->onExit = [&] { ++exits; };
        rig.w->onUnload = [&] { ++unloads; };
        rig.w->show();
        QVERIFY(rig.w->close());
        QCOMPARE(unloads, 1);
        QCOMPARE(exits, 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
