// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "serial/portroutines.h"
#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "settings/portsettings.h"
#include "settings/settingskeys.h"
#include "ui/frmmain.h"
#include "ui/frmportsettings.h"
#include "ui/messages.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace
{
#ifdef Q_OS_UNIX

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int signo)
{
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}
#endif
} // namespace

Program::Program() : m_store(openUserStore()), m_map(*m_store, presentSerialDevices)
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
    LoadPortSettings(*m_store, m_config);
    // When the port cannot be opened, start-up goes on: the dialog's check
    // tells the user about a missing port.
    m_main->fncInitializeComPort(m_config.BitRate, m_config.PortNumber);
    frmPortSettings &dialog = m_main->portSettings(); // creating it runs its load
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
    if (!SavePortSettings(*m_store, m_config, &why))
        showSaveFailed(m_store->fileName(), why);
}

void Program::Form_Unload()
{
    if (m_ended)
        return;
    m_ended = true;
    ShutDownPort();
    endNow();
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
    QCoreApplication::exit(0);
}

void Program::watchTerminationSignals()
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    m_signals = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signals, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        // Logging off or being told to stop is closing the main window.
        Form_Unload();
    });
    struct sigaction action {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
#endif
}
