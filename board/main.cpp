// SPDX-License-Identifier: MIT
// quorvane-board: a stand-in for the servo controller, at the far end of a
// pseudo-terminal that the program opens as one of its COM ports.
#include "board/boardlink.h"
#include "board/commandline.h"
#include "board/modes.h"
#include "serial/comport.h"
#include "settings/printable.h"
#include "termination/signalpipe.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    board::Options options;
    if (const std::optional<int> status = board::readCommandLine(argc, argv, &options))
        return *status;

    // --log needs no display, so it gets no GUI application.
    std::unique_ptr<QCoreApplication> app;
    if (options.log)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-board"));
    // A signal while the link is made (which may wait for the settings file)
    // ends the board at once and leaves nothing behind.
    board::BoardLink::endAtOnceOnSignals();
    QString why;
    const std::unique_ptr<board::BoardLink> link = board::BoardLink::open(options.linkName, &why);
    if (!link) {
        std::fprintf(stderr, "quorvane-board: %s\n", qPrintable(printable(why)));
        return 1;
    }
    // From here on ending by a signal goes through the event loop, so the link
    // is removed on the way out as when the window is closed.
    const SignalPipe quitSignals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&quitSignals, &SignalPipe::signalled, app.get(), &QCoreApplication::quit);
    std::printf("%s %s -> %s\n", qPrintable(com::portName(link->portNumber())),
                qPrintable(link->linkPath()), qPrintable(link->target()));
    std::fflush(stdout);

    if (!options.firmware.isEmpty())
        return board::runFirmware(*app, *link, options.firmware, options.log);
    return board::runDecoder(*app, *link, options.rate, options.log);
}
