// SPDX-License-Identifier: MIT
#pragma once

// The desktop as users have it, for end-to-end tests: a real X server (Xvfb),
// real input (xdotool), and the real program started as a separate process.
#include "ui/frmmainlayout.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

class PtyFarEnd;

namespace desktop
{

// Starts Xvfb on a free display and makes it the one the helpers below use.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    bool start();
    QString display() const;

private:
    QProcess m_xvfb;
};

// Runs a program with DISPLAY set; its standard output, trimmed.
QString run(const QString &program, const QStringList &args, int timeoutMs = 10000);
QString xdo(const QStringList &args);
// What a window manager sends when the user clicks the close box or presses Alt+F4.
void requestClose(unsigned long window);
// Waits for a visible window whose title matches (of that process, if pid is
// given); 0 when none comes.
unsigned long waitForWindow(const QString &titleRegex, int timeoutMs = 15000, qint64 pid = 0);
bool windowVisible(const QString &titleRegex);
QStringList visibleWindows(const QString &titleRegex, qint64 pid = 0);
QRect geometry(unsigned long window);
// The sizes of the icons a window offers task bars and switchers (_NET_WM_ICON).
QList<QSize> iconSizes(unsigned long window);

// Waits until the program has set the pty's line to the given rate.
bool waitForRate(const PtyFarEnd &far, uint32_t rate);

// A settings file with these [Ports] entries and, when bitRate is not 0, a saved choice.
QByteArray iniFor(const QList<QPair<int, QString>> &ports, int bitRate, int portNumber);

// One run of build/quorvane with its own settings folder.
class MainProgram
{
public:
    explicit MainProgram(const QByteArray &ini);
    ~MainProgram();
    MainProgram(const MainProgram &) = delete;
    MainProgram &operator=(const MainProgram &) = delete;

    // Sets (or, given a null value, removes) a variable of the program's
    // environment, over what the rig sets itself.
    void setVariable(const QString &name, const QString &value) { m_variables[name] = value; }
    // Starts the program and waits for its main window.
    void start(const QStringList &args = {});
    // Without waiting for a window; for runs that may never show one.
    void startDetached(const QStringList &args = {});
    bool waitForEnd(int timeoutMs = 10000);
    void signal(int signo);
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    QString home() const { return m_home.path(); }
    QString storePath() const;
    QByteArray ini() const;
    // What the program wrote to standard error so far; passed on to the test's own too.
    QByteArray errors();

    // Screen position of a point given in the client area's twips.
    QPoint at(int x, int y) const;
    // Screen position of a control's centre.
    QPoint at(const mainlayout::Box &box) const;
    QPoint knobCentre(int knob) const;
    QPoint readoutCentre(int knob) const;
    void click(QPoint p);
    void focus(unsigned long window);
    void keys(const QStringList &names, int delayMs = 60);
    // The read-out's text, copied through the clipboard as a user would.
    QString readout(int knob);

    unsigned long main = 0;
    QRect frame;
    QPoint client;

private:
    QProcessEnvironment environment() const;

    void takeErrors();

    QTemporaryDir m_home;
    QMap<QString, QString> m_variables;
    QByteArray m_errors; // before the process, which may still hand some over as it goes
    QProcess m_process;
    QPoint m_pointer{-1, -1};
};

} // namespace desktop
