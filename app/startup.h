// SPDX-License-Identifier: MIT
#pragma once

#include "serial/portconfig.h"
#include "serial/portmap.h"

#include <QObject>
#include <QSettings>

#include <memory>

class QSocketNotifier;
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
    void exitButton();
    void endNow();
    void watchTerminationSignals();

    std::unique_ptr<QSettings> m_store;
    PortMap m_map;
    PortConfig m_config;
    std::unique_ptr<frmMain> m_main;
    QSocketNotifier *m_signals = nullptr;
    bool m_ended = false;
};
