// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "serial/portconfig.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class Knob;
class QAction;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class frmAbout;
class frmPICsch;
class frmPortSettings;

// The main window: eight knobs with their read-outs, the Exit button and the
// Setup menu. It owns the one serial port, MSComm1.
class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    frmMain(std::unique_ptr<CommControl> port, PortConfig &config);
    ~frmMain() override;

    // "Quorvane Ver" and the major and minor version, after the blanks that
    // centre it in the title bar.
    static QString title();

    // fncInitializeComPort with the knobs kept in step: what they hold back
    // goes out on the old line first, and they are paced to the new one.
    bool reopenPort(int32_t BitRate, int16_t PortNumber);
    CommControl &MSComm1() { return *m_port; }
    // Sends what the knobs still hold back from a turn; before the port closes
    // or the program ends.
    void flushPendingKnobs();

    // The Port Settings dialog, loaded on first use: its load closes the port
    // while it probes COM1 to COM16 for the port list.
    frmPortSettings &loadPortSettings();
    frmPICsch &schematic();
    frmAbout &about();
    bool hasPortSettings() const { return !m_portSettings.isNull(); }

    // Closing the window (Unload) and the Exit button; the program decides what they do.
    std::function<void()> onUnload;
    std::function<void()> onExit;

    Knob *Knob1 = nullptr, *Knob2 = nullptr, *Knob3 = nullptr, *Knob4 = nullptr;
    Knob *Knob5 = nullptr, *Knob6 = nullptr, *Knob7 = nullptr, *Knob8 = nullptr;
    QLineEdit *Text1 = nullptr, *Text2 = nullptr, *Text3 = nullptr, *Text4 = nullptr;
    QLineEdit *Text5 = nullptr, *Text6 = nullptr, *Text7 = nullptr, *Text8 = nullptr;
    QPushButton *Command1 = nullptr;
    QAction *mnuPortSettings = nullptr;
    QAction *mnuSch = nullptr;
    QAction *mnuAbout = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildCells(QWidget *client);
    void buildMenu();
    void Knob_Change(int cell);
    void paceKnobsToPort();
    void MSComm1_OnComm();
    void portDisconnected(int16_t n, const QString &device);
    void portBack();

    std::unique_ptr<CommControl> m_port;
    PortConfig &m_config;
    QPointer<frmPortSettings> m_portSettings;
    bool m_portSettingsLoaded = false;
    QPointer<frmPICsch> m_schematic;
    QPointer<frmAbout> m_about;
    QPointer<QMessageBox> m_disconnected;
    // While the port is lost: the knobs turned since, whose last positions
    // go out when it opens again.
    bool m_portLost = false;
    std::array<bool, 8> m_turnedWhileLost{};
};
