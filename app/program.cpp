// SPDX-License-Identifier: MIT
#include "app/program.h"

#include "serial/portroutines.h"
#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "settings/portsettings.h"
#include "settings/printable.h"
#include "settings/settingskeys.h"
#include "termination/signalpipe.h"
#include "ui/frmmain.h"
#include "ui/frmportsettings.h"
#include "ui/messages.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

Program::Program()
    : m_map(m_store.settings(), QString(keys::kPortsGroup), presentSerialDevices,
            {[this](QString *why) { return m_store.sync(why); },
             [this](const std::function<void()> &change, QString *why) {
                 return m_store.exclusive(change, why);
             }})
{
    // The line carries two-byte commands; the port never splits one.
    m_main = std::make_unique<frmMain>(
        std::make_unique<SerialCommPort>(&m_map, servo::kCommandSize), m_config);
    m_main->onUnload = [this] { Form_Unload(); };
    m_main->onExit = [this] { exitButton(); };
    watchTerminationSignals();
    // A desktop session ending without closing our windows.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_ended) {
            m_ended = true;
            ShutDownPort();
        }
    });
}

Program::~Program() = default;

void Program::Form_Load()
{
    m_main->show();
    StartUp();
}

void Program::StartUp()
{
    LoadPortSettings(m_store.settings(), m_config);
    // When the port cannot be opened, start-up goes on: the dialog's check
    // tells the user about a missing port.
    m_main->reopenPort(m_config.BitRate, m_config.PortNumber);
    frmPortSettings &dialog = m_main->loadPortSettings(); // creating it runs its load
    dialog.SetBitRateComboBox();
    dialog.SetPortComboBox();
    SetPortTimeouts(m_main->MSComm1(), m_config.BitRate);
    if (m_config.PortValid)
        dialog.hide();
    else
        dialog.show();
}

void Program::ShutDownPort()
{
    m_main->flushPendingKnobs();  // a turn just ended goes out like any queued command
    closePort(m_main->MSComm1()); // hands over what is still queued first
    QString why;
    if (SavePortSettings(m_store, m_config, &why))
        return;
    if (m_signalled) {
        // Nobody may be there to answer a box: say it where the signal's
        // sender can see it, and end with status 1.
        std::fprintf(stderr, "quorvane: the port settings could not be saved to %s: %s\n",
                     qPrintable(printable(m_store.fileName())), qPrintable(printable(why)));
        m_exitStatus = 1;
    } else {
        showSaveFailed(m_store.fileName(), why);
    }
}

void Program::Form_Unload()
{
    if (m_ended)
        return;
    m_ended = true;
    ShutDownPort();
    endNow();
}

void Program::terminationSignal()
{
    if (m_ended) {
        // Shut-down already ran and waits on something (the box telling of a
        // failed save): the signal still ends the program, without a second save.
        endNow();
        return;
    }
    m_signalled = true;
    // Logging off or being told to stop is closing the main window.
    Form_Unload();
}

void Program::exitButton()
{
    if (m_ended)
        return;
    m_ended = true;
    // Neither closes the port nor saves, but the commands already given go out.
    m_main->MSComm1().flushForExit();
    endNow();
}

void Program::endNow()
{
    // Leave the event loop without closing any other window; they go with
    // the main window when the program object is destroyed.
    QCoreApplication::exit(m_exitStatus);
}

void Program::watchTerminationSignals()
{
#ifdef Q_OS_UNIX
    auto *pipe = new SignalPipe({SIGTERM, SIGHUP, SIGINT, SIGQUIT}, this);
    connect(pipe, &SignalPipe::signalled, this, &Program::terminationSignal);
#endif
}
