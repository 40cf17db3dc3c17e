// SPDX-License-Identifier: MIT
#pragma once

#include "serial/portconfig.h"
#include "serial/portmap.h"
#include "settings/userstore.h"

#include <QObject>

#include <memory>

class frmMain;

// The program's life: start-up after the main window is shown, shut-down when
// it is closed (or the session ends), and the Exit button.
class Program : public QObject
{
    Q_OBJECT
public:
    Program();
    ~Program() override;

    // The main window's load: show it, then start up.
    void Form_Load();

    void StartUp();
    void ShutDownPort();

private:
    void Form_Unload();
    // SIGTERM, SIGHUP, SIGINT or SIGQUIT: closing the main window, except that
    // a failed save is told on standard error and the program ends with status 1.
    void terminationSignal();
    void exitButton();
    void endNow();
    void watchTerminationSignals();

    UserStore m_store;
    PortMap m_map;
    PortConfig m_config;
    std::unique_ptr<frmMain> m_main;
    bool m_ended = false;
    bool m_signalled = false;
    int m_exitStatus = 0;
};
