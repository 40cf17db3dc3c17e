// SPDX-License-Identifier: MIT
// Time from starting the program to its main window on the screen, side by
// side with a bare Qt window: pairs of runs in turn on one Xvfb, the program
// with a pseudo-terminal as COM1 at 9600 bit/s. The clock stops when the X
// server maps the process's first top-level window.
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

#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <vector>

namespace
{

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds from start to the first window mapped on the root; -1 when
// none comes within 20 s.
double timeToWindow(Display *x, const QString &program, const QProcessEnvironment &env)
{
    XSync(x, True); // drop what earlier runs left
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    double ms = -1;
    while (ms < 0 && clock.elapsed() < 20000) {
        pollfd p{ConnectionNumber(x), POLLIN, 0};
        if (XPending(x) == 0)
            ::poll(&p, 1, 50);
        while (XPending(x) > 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && ms < 0)
                ms = clock.nsecsElapsed() / 1e6;
        }
    }
    process.kill();
    process.waitForFinished(5000);
    return ms;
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
    std::vector<double> bare, quorvane, ratios;
    for (int i = 0; i < runs; ++i) {
        // In turn, each first half the time, so that neither pays for the other.
        double b = 0, q = 0;
        if (i % 2) {
            q = timeToWindow(x, program, env);
            b = timeToWindow(x, QStringLiteral(QUORVANE_BARE_WINDOW), env);
        } else {
            b = timeToWindow(x, QStringLiteral(QUORVANE_BARE_WINDOW), env);
            q = timeToWindow(x, program, env);
        }
        if (b <= 0 || q <= 0) {
            std::fprintf(stderr, "bench_startup: no window came up\n");
            return 1;
        }
        bare.push_back(b);
        quorvane.push_back(q);
        ratios.push_back(q / b);
    }
    XCloseDisplay(x);
    std::printf("%d pairs: bare Qt window median %.1f ms, quorvane median %.1f ms\n", runs,
                median(bare), median(quorvane));
    std::printf("quorvane / bare: median of the pairs %.3f (min %.3f, max %.3f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
