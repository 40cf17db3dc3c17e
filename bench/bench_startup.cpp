// SPDX-License-Identifier: MIT
// Time from starting the program to its main window on the screen, side by
// side with a bare Qt window: pairs of runs in turn on one Xvfb, the program
// with a pseudo-terminal as COM1 at 9600 bit/s. The clock stops when the
// first top-level window the process maps has been drawn: Qt's windows have
// no background of their own, so the screen shows what was there before
// until the program's first paint lands.
//
//   bench_startup [--runs N] [--program PATH]
#include "desktop.h"
#include "ptyfarend.h"
#include "settings/settingskeys.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace
{

// The screen as it is with no window on it: the root's own pattern.
XImage *g_bareScreen = nullptr;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

unsigned long pixelAt(Display *x, Window w, int px, int py)
{
    XImage *image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

struct Times {
    double mappedMs = -1; // the X server shows the window
    double drawnMs = -1;  // and the program's first paint is on it
};

// From start to the first window mapped, and drawn; -1 for what does not
// come within 20 s.
Times timeToWindow(Display *x, const QString &program, const QProcessEnvironment &env)
{
    const Window root = DefaultRootWindow(x);
    XSync(x, True); // drop what earlier runs left
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Window mapped = 0;
    Times t;
    while (!mapped && clock.elapsed() < 20000) {
        pollfd p{ConnectionNumber(x), POLLIN, 0};
        if (XPending(x) == 0)
            ::poll(&p, 1, 50);
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && !mapped) {
                mapped = event.xmap.window;
                t.mappedMs = clock.nsecsElapsed() / 1e6;
            }
        }
    }
    if (mapped) {
        // A point a few pixels into the window, against the root's own
        // pattern there (no window manager: nothing else covers it).
        int wx = 0, wy = 0;
        Window child = 0;
        XTranslateCoordinates(x, mapped, root, 4, 4, &wx, &wy, &child);
        const unsigned long before = XGetPixel(g_bareScreen, wx, wy);
        while (clock.elapsed() < 20000) {
            if (pixelAt(x, mapped, 4, 4) != before) {
                t.drawnMs = clock.nsecsElapsed() / 1e6;
                break;
            }
            ::usleep(200);
        }
    }
    process.kill();
    process.waitForFinished(5000);
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 20;
    QString program = QStringLiteral(QUORVANE_BINARY);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--program"))
            program = args[i + 1];
    }

    desktop::XServer server;
    if (!server.start())
        return 1;
    Display *x = XOpenDisplay(qPrintable(server.display()));
    if (!x)
        return 1;
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    g_bareScreen = XGetImage(x, DefaultRootWindow(x), 0, 0, DisplayWidth(x, DefaultScreen(x)),
                             DisplayHeight(x, DefaultScreen(x)), AllPlanes, ZPixmap);
    if (!g_bareScreen)
        return 1;

    PtyFarEnd far;
    QTemporaryDir home;
    QFile ini(home.filePath(QString(keys::kStoreFile)));
    if (!far.ok() || !ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(desktop::iniFor({{1, far.path()}}, 9600, 1));
    ini.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    // One run of each to warm the caches, not counted.
    timeToWindow(x, QStringLiteral(QUORVANE_BARE_WINDOW), env);
    timeToWindow(x, program, env);
    std::vector<double> bareMapped, bareDrawn, mapped, drawn, mappedRatio, drawnRatio;
    for (int i = 0; i < runs; ++i) {
        // In turn, each first half the time, so that neither pays for the other.
        Times b, q;
        if (i % 2) {
            q = timeToWindow(x, program, env);
            b = timeToWindow(x, QStringLiteral(QUORVANE_BARE_WINDOW), env);
        } else {
            b = timeToWindow(x, QStringLiteral(QUORVANE_BARE_WINDOW), env);
            q = timeToWindow(x, program, env);
        }
        if (b.drawnMs <= 0 || q.drawnMs <= 0) {
            std::fprintf(stderr, "bench_startup: no window came up\n");
            return 1;
        }
        bareMapped.push_back(b.mappedMs);
        bareDrawn.push_back(b.drawnMs);
        mapped.push_back(q.mappedMs);
        drawn.push_back(q.drawnMs);
        mappedRatio.push_back(q.mappedMs / b.mappedMs);
        drawnRatio.push_back(q.drawnMs / b.drawnMs);
    }
    XDestroyImage(g_bareScreen);
    XCloseDisplay(x);
    std::printf(
        "%d pairs, medians     bare Qt window  quorvane  quorvane/bare (min-max of pairs)\n", runs);
    const auto row = [](const char *what, const std::vector<double> &bare,
                        const std::vector<double> &program, const std::vector<double> &ratio) {
        std::printf("%-22s %9.1f ms %9.1f ms  %.3f (%.3f-%.3f)\n", what, median(bare),
                    median(program), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()));
    };
    row("window mapped", bareMapped, mapped, mappedRatio);
    row("window drawn", bareDrawn, drawn, drawnRatio);
    return 0;
}
