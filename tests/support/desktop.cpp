// SPDX-License-Identifier: MIT
#include "desktop.h"

#include "ptyfarend.h"
#include "serial/comport.h"
#include "settings/settingskeys.h"
#include "ui/frmmain.h"
#include "ui/twips.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>

namespace desktop
{
namespace
{
QString g_display;
} // namespace

XServer::~XServer()
{
    m_xvfb.terminate();
    m_xvfb.waitForFinished(5000);
}

bool XServer::start()
{
    for (int n = 99; n > 20 && g_display.isEmpty(); --n) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        // -noreset: an X server resets when its last client leaves, and a
        // program started during the reset cannot connect.
        m_xvfb.start("Xvfb", {QStringLiteral(":%1").arg(n), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset"});
        if (!m_xvfb.waitForStarted()) {
            qWarning("Xvfb is not installed (tools/install-deps.sh --test installs it)");
            return false;
        }
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        for (int i = 0; i < 50 && !QFile::exists(socket); ++i)
            QTest::qWait(100);
        if (QFile::exists(socket) && m_xvfb.state() == QProcess::Running)
            g_display = QStringLiteral(":%1").arg(n);
        else
            m_xvfb.kill(), m_xvfb.waitForFinished(2000);
    }
    return !g_display.isEmpty();
}

QString XServer::display() const
{
    return g_display;
}

QString run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", g_display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xdo(const QStringList &args)
{
    return run("xdotool", args);
}

void requestClose(unsigned long window)
{
    Display *d = XOpenDisplay(g_display.toLocal8Bit().constData());
    QVERIFY(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
}

QStringList visibleWindows(const QString &titleRegex, qint64 pid)
{
    QStringList args{"search", "--onlyvisible"};
    if (pid > 0)
        args << "--all"
             << "--pid" << QString::number(pid);
    return xdo(args << "--name" << titleRegex).split('\n', Qt::SkipEmptyParts);
}

unsigned long waitForWindow(const QString &titleRegex, int timeoutMs, qint64 pid)
{
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        const QStringList ids = visibleWindows(titleRegex, pid);
        if (!ids.isEmpty())
            return ids.first().toULong();
        QTest::qWait(100);
    }
    return 0;
}

bool windowVisible(const QString &titleRegex)
{
    return !visibleWindows(titleRegex).isEmpty();
}

QRect geometry(unsigned long window)
{
    const QString shell = xdo({"getwindowgeometry", "--shell", QString::number(window)});
    QHash<QString, int> v;
    for (const QString &line : shell.split('\n'))
        v.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
}

QList<QSize> iconSizes(unsigned long window)
{
    QList<QSize> sizes;
    Display *d = XOpenDisplay(g_display.toLocal8Bit().constData());
    if (!d)
        return sizes;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1L << 24, False,
                           XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs: width, height, then the pixels, per icon.
        const auto *item = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i + 2 <= count; i += 2 + item[i] * item[i + 1])
            sizes << QSize(int(item[i]), int(item[i + 1]));
    }
    if (data)
        XFree(data);
    XCloseDisplay(d);
    return sizes;
}

bool waitForRate(const PtyFarEnd &far, uint32_t rate)
{
    for (int i = 0; i < 100; ++i) {
        if (far.lineSettings().speed == rate)
            return true;
        QTest::qWait(100);
    }
    return false;
}

QByteArray iniFor(const QList<QPair<int, QString>> &ports, int bitRate, int portNumber)
{
    QByteArray ini = "[" + QString(keys::kPortsGroup).toLatin1() + "]\n";
    for (const auto &[n, path] : ports)
        ini += com::portName(n).toLatin1() + "=" + path.toLocal8Bit() + "\n";
    if (bitRate)
        ini += "[Startup]\nBitRate=" + QByteArray::number(bitRate) +
               "\nPortNumber=" + QByteArray::number(portNumber) + "\n";
    return ini;
}

MainProgram::MainProgram(const QByteArray &ini)
{
    QFile f(storePath());
    if (f.open(QIODevice::WriteOnly))
        f.write(ini);
}

MainProgram::~MainProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QProcessEnvironment MainProgram::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", g_display);
    env.insert("XDG_CONFIG_HOME", m_home.path());
    env.remove("QT_QPA_PLATFORM");
    for (auto v = m_variables.cbegin(); v != m_variables.cend(); ++v) {
        if (v.value().isNull())
            env.remove(v.key());
        else
            env.insert(v.key(), v.value());
    }
    return env;
}

void MainProgram::startDetached(const QStringList &args)
{
    m_process.setProcessEnvironment(environment());
    m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { takeErrors(); });
    m_process.start(QStringLiteral(QUORVANE_BINARY), args);
    QVERIFY(m_process.waitForStarted());
}

void MainProgram::start(const QStringList &args)
{
    startDetached(args);
    main = waitForWindow("^ +" + QRegularExpression::escape(frmMain::title().trimmed()) + "$",
                         15000, m_process.processId());
    QVERIFY(main != 0);
    frame = geometry(main);
    // The client area sits under the menu bar, at the bottom of the window.
    client = QPoint(frame.x(), frame.y() + frame.height() - twips(mainlayout::kClientHeight));
}

bool MainProgram::waitForEnd(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
        qWarning("the program is still running");
        return false;
    }
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
        qWarning("the program ended with status %d, code %d", int(m_process.exitStatus()),
                 m_process.exitCode());
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void MainProgram::signal(int signo)
{
    ::kill(static_cast<pid_t>(m_process.processId()), signo);
}

QString MainProgram::storePath() const
{
    return m_home.filePath(QString(keys::kStoreFile));
}

QByteArray MainProgram::ini() const
{
    QFile f(storePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void MainProgram::takeErrors()
{
    const QByteArray chunk = m_process.readAllStandardError();
    m_errors += chunk;
    std::fwrite(chunk.constData(), 1, static_cast<size_t>(chunk.size()), stderr);
}

QByteArray MainProgram::errors()
{
    takeErrors();
    return m_errors;
}

QPoint MainProgram::at(int x, int y) const
{
    return client + twipsPoint(x, y);
}

QPoint MainProgram::at(const mainlayout::Box &box) const
{
    return at(box.centreX(), box.centreY());
}

QPoint MainProgram::knobCentre(int knob) const
{
    return at(mainlayout::knob(knob - 1));
}

QPoint MainProgram::readoutCentre(int knob) const
{
    return at(mainlayout::readout(knob - 1));
}

void MainProgram::click(QPoint p)
{
    // "mousemove --sync" waits for a motion that never comes when the pointer
    // is already there.
    if (p == m_pointer)
        p += QPoint(1, 0);
    m_pointer = p;
    xdo({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    QTest::qWait(150);
}

void MainProgram::focus(unsigned long window)
{
    xdo({"windowfocus", "--sync", QString::number(window)});
    QTest::qWait(200);
}

void MainProgram::keys(const QStringList &names, int delayMs)
{
    xdo(QStringList{"key", "--delay", QString::number(delayMs)} + names);
    QTest::qWait(200);
}

QString MainProgram::readout(int knob)
{
    click(readoutCentre(knob));
    keys({"ctrl+a", "ctrl+c"});
    return run("xclip", {"-o", "-selection", "clipboard"}, 3000);
}

} // namespace desktop
