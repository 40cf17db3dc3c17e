// SPDX-License-Identifier: MIT
// The port dialog on a fake port: what its load finds and shows, the validity
// check, the two "set" routines, OK, Cancel, and the window itself.
#include "fakeport.h"
#include "serial/portroutines.h"
#include "ui/frmportsettings.h"
#include "ui/twips.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace
{

const QString kRates[] = {"300", "1200", "2400", "4800", "9600", "19200", "57600", "115200"};

QString unavailable(int n)
{
    return QStringLiteral("COM%1 is unavailable. Please select a different port.").arg(n);
}

QSet<int> setOf(const QList<int> &numbers)
{
    return QSet<int>(numbers.begin(), numbers.end());
}

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A port and the program's config, as start-up leaves them before the dialog
// loads: the configured port opened if it can be.
struct Rig {
    FakePort port;
    PortConfig config;

    Rig(const QList<int> &present, int portNumber, int bitRate = 9600)
    {
        port.present = setOf(present);
        config.PortNumber = int16_t(portNumber);
        config.BitRate = bitRate;
        fncInitializeComPort(port, config.BitRate, config.PortNumber);
    }

    std::unique_ptr<frmPortSettings> load()
    {
        return std::make_unique<frmPortSettings>(port, config);
    }
};

} // namespace

class TestPortSettings : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void loadFindsPortsAndFillsBothLists()
    {
        Rig rig({1, 3}, 3);
        rig.port.held = {2};
        rig.config.PortList = {"COM9"}; // an earlier discovery's list goes
        rig.port.log.clear();
        const auto dlg = rig.load();

        int probes = 0;
        for (const QString &line : std::as_const(rig.port.log))
            probes += line.startsWith(QLatin1String("open "));
        QCOMPARE(probes, 16 + 1); // COM1..COM16, then the configured port again
        QCOMPARE(rig.config.PortList, (QStringList{"COM1", "COM2", "COM3"}));
        QVERIFY(rig.config.PortFound);
        QVERIFY(rig.config.PortValid);
        QVERIFY(rig.port.PortOpen());
        QCOMPARE(rig.port.CommPort(), int16_t(3));

        QCOMPARE(itemsOf(dlg->cboPort), rig.config.PortList);
        QCOMPARE(itemsOf(dlg->cboBitRate), QStringList(std::begin(kRates), std::end(kRates)));
        QCOMPARE(dlg->cboPort->currentIndex(), -1);
        QCOMPARE(dlg->cboBitRate->currentIndex(), -1);
        // A valid port: the dialog stays out of the way and says nothing.
        QVERIFY(!dlg->isVisible());
        QVERIFY(dlg->txtStatus->toPlainText().isEmpty());
    }

    void loadWithTheConfiguredPortMissing_data()
    {
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<QString>("status");
        QTest::newRow("COM5 gone") << 5 << unavailable(5);
        // Both checks fail; the second message replaces the first.
        QTest::newRow("no port yet") << 0 << unavailable(0);
    }
    void loadWithTheConfiguredPortMissing()
    {
        QFETCH(int, portNumber);
        QFETCH(QString, status);
        Rig rig({1, 2}, portNumber);
        const auto dlg = rig.load();
        QVERIFY(!rig.config.PortFound);
        QVERIFY(!rig.config.PortValid);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->txtStatus->toPlainText(), status);
        QCOMPARE(dlg->cboPort->currentIndex(), -1);
    }

    void check_data()
    {
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<bool>("portFound");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("status"); // "" : untouched
        QTest::newRow("valid") << 2 << true << true << QString();
        QTest::newRow("no number") << 0 << true << false << "Please select a COM port.";
        QTest::newRow("not found") << 7 << false << false << unavailable(7);
        QTest::newRow("both") << 0 << false << false << unavailable(0);
    }
    void check()
    {
        QFETCH(int, portNumber);
        QFETCH(bool, portFound);
        QFETCH(bool, valid);
        QFETCH(QString, status);
        Rig rig({1, 2}, 2);
        const auto dlg = rig.load();
        QVERIFY(!dlg->isVisible());
        dlg->cboPort->setCurrentIndex(1);
        rig.config.PortNumber = int16_t(portNumber);
        rig.config.PortFound = portFound;
        const PortConfig before = rig.config;
        rig.port.log.clear();

        QCOMPARE(dlg->fncCheckForValidPort(), valid);
        QCOMPARE(dlg->isVisible(), !valid);
        QCOMPARE(dlg->cboPort->currentIndex(), valid ? 1 : -1);
        QCOMPARE(dlg->txtStatus->toPlainText(), status);
        // The check only reports: the port and the config are left alone.
        QVERIFY(rig.port.log.isEmpty());
        QCOMPARE(rig.config.PortNumber, before.PortNumber);
        QCOMPARE(rig.config.PortFound, before.PortFound);
        QCOMPARE(rig.config.PortList, before.PortList);
    }

    void deniedDeviceIsNamedAfterTheMessage_data()
    {
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << 4 << unavailable(4);
        QTest::newRow("none chosen") << 0 << unavailable(0);
    }
    void deniedDeviceIsNamedAfterTheMessage()
    {
        QFETCH(int, portNumber);
        QFETCH(QString, message);
        Rig rig({1}, portNumber);
        rig.port.denied.insert(3, DeniedDevice{"/dev/ttyACM0", "uucp"});
        const auto dlg = rig.load();
        QCOMPARE(rig.config.PortList, QStringList{"COM1"});
        const QString text = dlg->txtStatus->toPlainText();
        QVERIFY2(text.startsWith(message + QLatin1Char('\n')), qPrintable(text));
        QCOMPARE(text.mid(message.size() + 1),
                 QString("For /dev/ttyACM0: sudo adduser $USER uucp, then log in again."));
        // All of it in sight: the box does not scroll.
        QCoreApplication::processEvents();
        dlg->txtStatus->document()->documentLayout()->documentSize();
        QCOMPARE(dlg->txtStatus->verticalScrollBar()->maximum(), 0);
    }

    // A store entry naming a console: the message says what it is, with the
    // control characters of a hostile entry escaped.
    void aConsoleIsNamedAfterTheMessage_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("shown");
        QTest::newRow("console") << "/dev/console is the system console, not a serial line"
                                 << "/dev/console is the system console, not a serial line";
        QTest::newRow("escape sequence in the entry")
            << "/dev/tty0\x1b[2J is the active virtual console, not a serial line"
            << "/dev/tty0\\x1b[2J is the active virtual console, not a serial line";
    }
    void aConsoleIsNamedAfterTheMessage()
    {
        QFETCH(QString, why);
        QFETCH(QString, shown);
        Rig rig({1}, 5);
        rig.port.notPorts.insert(5, why);
        const auto dlg = rig.load();
        QVERIFY(!rig.config.PortValid);
        QCOMPARE(dlg->txtStatus->toPlainText(), unavailable(5) + ' ' + shown + '.');
    }

    void setBitRateComboBox_data()
    {
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<QString>("selected");
        QTest::newRow("first") << -1 << 300 << "300";
        QTest::newRow("middle") << -1 << 9600 << "9600";
        QTest::newRow("last") << -1 << 115200 << "115200";
        QTest::newRow("not offered") << -1 << 600 << "115200";
        QTest::newRow("none saved") << -1 << 0 << "115200";
        // The search goes forward from the current entry, never back.
        QTest::newRow("behind the selection") << 1 << 300 << "115200";
        QTest::newRow("ahead of the selection") << 1 << 19200 << "19200";
    }
    void setBitRateComboBox()
    {
        QFETCH(int, startIndex);
        QFETCH(int, bitRate);
        QFETCH(QString, selected);
        Rig rig({1}, 1);
        const auto dlg = rig.load();
        dlg->cboBitRate->setCurrentIndex(startIndex);
        rig.config.BitRate = bitRate;
        rig.port.log.clear();
        dlg->SetBitRateComboBox();
        QCOMPARE(dlg->cboBitRate->currentText(), selected);
        QCOMPARE(rig.config.BitRate, bitRate);
        QVERIFY(rig.port.log.isEmpty());
    }

    void setPortComboBox_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<QString>("selected");
        QTest::newRow("first") << QList<int>{1, 4, 12} << 1 << "COM1";
        QTest::newRow("two digits") << QList<int>{1, 4, 12, 13} << 12 << "COM12";
        QTest::newRow("missing") << QList<int>{1, 4, 12} << 6 << "COM12";
        QTest::newRow("empty list") << QList<int>{} << 3 << "";
    }
    void setPortComboBox()
    {
        QFETCH(QList<int>, present);
        QFETCH(int, portNumber);
        QFETCH(QString, selected);
        Rig rig(present, portNumber);
        const auto dlg = rig.load();
        const QString status = dlg->txtStatus->toPlainText();
        const bool visible = dlg->isVisible();
        rig.port.log.clear();
        dlg->SetPortComboBox();
        QCOMPARE(dlg->cboPort->currentText(), selected);
        QCOMPARE(dlg->cboPort->currentIndex(), dlg->cboPort->findText(selected));
        QCOMPARE(rig.config.PortNumber, int16_t(portNumber));
        QCOMPARE(dlg->txtStatus->toPlainText(), status);
        QCOMPARE(dlg->isVisible(), visible);
        QVERIFY(rig.port.log.isEmpty());
    }

    void ok_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<int>("loadedOn");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("status");
        QTest::newRow("COM12") << QList<int>{3, 12} << 3 << "19200"
                               << "COM12" << 19200 << 12
                               << QStringList{"close 3", "open 12 19200,N,8,1"} << true
                               << QString();
        QTest::newRow("nothing selected")
            << QList<int>{3, 12} << 3 << ""
            << "" << 0 << 0 << QStringList{"close 3", "open 0 0,N,8,1"} << false << unavailable(0);
        // The port chosen is judged, not the one loaded; the old message stays.
        QTest::newRow("missing port replaced")
            << QList<int>{1, 2} << 5 << "4800"
            << "COM2" << 4800 << 2 << QStringList{"open 2 4800,N,8,1"} << true << unavailable(5);
    }
    void ok()
    {
        QFETCH(QList<int>, present);
        QFETCH(int, loadedOn);
        QFETCH(QString, rate);
        QFETCH(QString, entry);
        QFETCH(int, bitRate);
        QFETCH(int, portNumber);
        QFETCH(QStringList, log);
        QFETCH(bool, valid);
        QFETCH(QString, status);
        Rig rig(present, loadedOn);
        const auto dlg = rig.load();
        dlg->show();
        dlg->cboBitRate->setCurrentIndex(dlg->cboBitRate->findText(rate));
        dlg->cboPort->setCurrentIndex(dlg->cboPort->findText(entry));
        QCOMPARE(dlg->cboPort->currentText(), entry);
        rig.port.log.clear();

        QTest::mouseClick(dlg->cmdOK, Qt::LeftButton);

        QCOMPARE(rig.config.BitRate, bitRate);
        QCOMPARE(rig.config.PortNumber, int16_t(portNumber));
        QCOMPARE(rig.port.log, log);
        QCOMPARE(rig.port.CommPort(), int16_t(portNumber));
        QCOMPARE(rig.port.PortOpen(), present.contains(portNumber) && bitRate > 0);
        QCOMPARE(rig.config.PortFound, valid);
        QCOMPARE(rig.config.PortValid, valid);
        QCOMPARE(dlg->isVisible(), !valid);
        QCOMPARE(dlg->txtStatus->toPlainText(), status);
    }

    // A listed port that does not open: the dialog stays and says why.
    void okWhoseReopenFails_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("status");
        QTest::newRow("held by another program")
            << true
            << "COM2 is in use by another program. Please close it there or select a different "
               "port.";
        QTest::newRow("unplugged since the load") << false << unavailable(2);
    }
    void okWhoseReopenFails()
    {
        QFETCH(bool, held);
        QFETCH(QString, status);
        Rig rig({1, 2}, 1);
        const auto dlg = rig.load();
        dlg->show();
        if (held)
            rig.port.held = {2};
        else
            rig.port.present.remove(2);
        dlg->cboBitRate->setCurrentIndex(dlg->cboBitRate->findText("9600"));
        dlg->cboPort->setCurrentIndex(dlg->cboPort->findText("COM2"));
        QTest::mouseClick(dlg->cmdOK, Qt::LeftButton);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.config.PortValid);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->txtStatus->toPlainText(), status);

        // Free again: the same choice goes through.
        rig.port.held.clear();
        rig.port.present.insert(2);
        QTest::mouseClick(dlg->cmdOK, Qt::LeftButton);
        QVERIFY(rig.port.PortOpen());
        QVERIFY(rig.config.PortValid);
        QVERIFY(!dlg->isVisible());
    }

    // Start-up: the saved port is listed, but did not open.
    void loadWithTheSavedPortNotOpen_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<QString>("status");
        QTest::newRow("held")
            << true << 9600
            << "COM2 is in use by another program. Please close it there or select a different "
               "port.";
        QTest::newRow("rate refused") << false << 0
                                      << "COM2 does not accept 0 bit/s. Please select a different "
                                         "bit rate.";
    }
    void loadWithTheSavedPortNotOpen()
    {
        QFETCH(bool, held);
        QFETCH(int, bitRate);
        QFETCH(QString, status);
        Rig rig({1, 2}, 2, bitRate);
        if (held) {
            rig.port.held = {2};
            rig.port.setPortOpen(false);
        }
        QVERIFY(!rig.port.PortOpen());
        const auto dlg = rig.load();
        QVERIFY(rig.config.PortFound);
        QVERIFY(!rig.config.PortValid);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->txtStatus->toPlainText(), status);
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("button") << false;
        QTest::newRow("Esc") << true;
    }
    void cancel()
    {
        QFETCH(bool, escape);
        Rig rig({1, 2}, 1, 9600);
        const auto dlg = rig.load();
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        dlg->cboPort->setCurrentIndex(1);
        dlg->cboBitRate->setCurrentIndex(2);
        const PortConfig before = rig.config;
        rig.port.log.clear();

        if (escape)
            QTest::keyClick(dlg->cboBitRate, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg->cmdCancel, Qt::LeftButton);

        QVERIFY(!dlg->isVisible());
        QVERIFY(rig.port.log.isEmpty());
        QVERIFY(rig.port.PortOpen());
        QCOMPARE(rig.port.CommPort(), int16_t(1));
        QCOMPARE(rig.config.BitRate, before.BitRate);
        QCOMPARE(rig.config.PortNumber, before.PortNumber);
        QCOMPARE(rig.config.PortValid, before.PortValid);
        QCOMPARE(dlg->cboPort->currentText(), QStringLiteral("COM2"));
        QCOMPARE(dlg->cboBitRate->currentText(), QStringLiteral("2400"));
    }

    // What Program::StartUp does, by hand: the saved port has gone away.
    void startUpWithTheSavedPortGone()
    {
        Rig rig({1, 2}, 5, 57600);
        QVERIFY(!rig.port.PortOpen());
        const auto dlg = rig.load();
        dlg->SetBitRateComboBox();
        dlg->SetPortComboBox();
        SetPortTimeouts(rig.port, rig.config.BitRate);
        if (rig.config.PortValid)
            dlg->hide();
        else
            dlg->show();

        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->txtStatus->toPlainText(), unavailable(5));
        QCOMPARE(itemsOf(dlg->cboPort), (QStringList{"COM1", "COM2"}));
        QCOMPARE(dlg->cboPort->currentText(), QStringLiteral("COM2"));
        QCOMPARE(dlg->cboBitRate->currentText(), QStringLiteral("57600"));
        QCOMPARE(rig.config.PortNumber, int16_t(5));
    }

    void window()
    {
        Rig rig({1}, 1);
        const auto dlg = rig.load();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(twipsSize(3180, 2550), QSize(212, 170));
        QCOMPARE(dlg->size(), QSize(212, 170));
        const Qt::WindowFlags flags = dlg->windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // Enter must not press OK (or Cancel) on its own.
        for (const QPushButton *b : {dlg->cmdOK, dlg->cmdCancel}) {
            QVERIFY(!b->isDefault());
            QVERIFY(!b->autoDefault());
        }
        dlg->show();
        QCOMPARE(dlg->size(), QSize(212, 170));
    }

    void tabOrder()
    {
        Rig rig({1}, 1);
        const auto dlg = rig.load();
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        dlg->cboPort->setFocus();
        QCOMPARE(QApplication::focusWidget(), dlg->cboPort);
        const QList<QWidget *> order{dlg->cboBitRate, dlg->cmdCancel, dlg->cmdOK, dlg->txtStatus};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void longStatusWraps()
    {
        Rig rig({1}, 14);
        const auto dlg = rig.load();
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->txtStatus->toPlainText(), unavailable(14));
        QCoreApplication::processEvents();
        QTextDocument *doc = dlg->txtStatus->document();
        doc->documentLayout()->documentSize(); // lays the whole text out
        // QTextDocument::lineCount() is the block count outside plain-text
        // layouts, so count the laid-out lines themselves.
        int lines = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            lines += b.layout()->lineCount();
        QCOMPARE(doc->blockCount(), 1);
        QVERIFY2(lines > 1, qPrintable(QString::number(lines)));
        QCOMPARE(dlg->txtStatus->horizontalScrollBar()->maximum(), 0);
        QVERIFY(!dlg->txtStatus->horizontalScrollBar()->isVisible());
    }

    void portTooltips()
    {
        Rig rig({1, 3}, 1);
        rig.port.held = {2};
        const auto dlg = rig.load();
        QCOMPARE(itemsOf(dlg->cboPort), (QStringList{"COM1", "COM2", "COM3"}));
        for (int i = 0; i < dlg->cboPort->count(); ++i) {
            const QString tip = dlg->cboPort->itemData(i, Qt::ToolTipRole).toString();
            QVERIFY2(!tip.isEmpty(), qPrintable(dlg->cboPort->itemText(i)));
            QVERIFY(tip.contains(QStringLiteral("/dev/ttyFAKE%1").arg(i + 1)));
            QCOMPARE(tip.contains(QLatin1String("in use by another program")), i == 1);
        }
    }

    void closeBoxDestroys()
    {
        Rig rig({1}, 1);
        QPointer<frmPortSettings> dlg = new frmPortSettings(rig.port, rig.config);
        dlg->show();
        QVERIFY(dlg->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dlg.isNull());
    }
};

QTEST_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
