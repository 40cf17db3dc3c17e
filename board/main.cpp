// SPDX-License-Identifier: MIT
// quorvane-board: a stand-in for the servo controller, at the far end of a
// pseudo-terminal that the program opens as one of its COM ports.
#include "board/boardlink.h"
#include "board/boardwindow.h"
#include "board/firmwarestart.h"
#include "board/logprinter.h"
#include "board/receiver.h"
#include "serial/comport.h"
#include "termination/signalpipe.h"

#include <QApplication>
#include <QCommandLineParser>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// --log and --help need no display, so they get no GUI application.
bool windowless(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"--log", "--help", "-h", "--help-all"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> app;
    if (windowless(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-board"));
    // Ending by a signal goes through the event loop, so the link is removed on
    // the way out as when the window is closed.
    const SignalPipe quitSignals({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&quitSignals, &SignalPipe::signalled, app.get(), &QCoreApplication::quit);
    // --firmware's file is optional, which the parser cannot express.
    QString firmwareFile;
    const QStringList arguments = board::takeFirmwareFile(app->arguments(), &firmwareFile);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A virtual servo board: the far end of a serial line for Quorvane."));
    parser.addHelpOption();
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("No window: one line per command on standard "
                                                "output, errors on standard error."));
    const QCommandLineOption linkName(QStringLiteral("link"),
                                      QStringLiteral("Run under another link name (default: "
                                                     "board), and so another COM number."),
                                      QStringLiteral("NAME"), QStringLiteral("board"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("The board's bit rate; other rates garble what "
                                                 "arrives. Without it, any rate is taken."),
                                  QStringLiteral("R"));
    const QCommandLineOption firmware(board::firmwareOption());
    parser.addOptions({log, linkName, rate, firmware});
    parser.process(arguments);

    if (parser.isSet(rate) && parser.isSet(firmware)) {
        std::fprintf(stderr, "quorvane-board: --rate and --firmware do not go together: the "
                             "firmware receives at the rate it was built for\n");
        return 2;
    }
    uint32_t boardRate = 0;
    if (parser.isSet(rate)) {
        bool ok = false;
        boardRate = parser.value(rate).toUInt(&ok);
        if (!ok || boardRate == 0) {
            std::fprintf(stderr, "quorvane-board: --rate takes a bit rate, such as 9600\n");
            return 2;
        }
    }

    QString why;
    const std::unique_ptr<board::BoardLink> link =
        board::BoardLink::open(parser.value(linkName), boardRate, &why);
    if (!link) {
        std::fprintf(stderr, "quorvane-board: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("%s %s -> %s\n", qPrintable(com::portName(link->portNumber())),
                qPrintable(link->linkPath()), qPrintable(link->target()));
    std::fflush(stdout);

    if (parser.isSet(firmware))
        return board::runFirmware(*app, *link, firmwareFile, parser.isSet(log));

    board::Receiver receiver(link->master(), boardRate);
    std::unique_ptr<board::LogPrinter> printer;
    std::unique_ptr<board::BoardWindow> window;
    if (parser.isSet(log)) {
        printer = std::make_unique<board::LogPrinter>(receiver);
    } else {
        window = std::make_unique<board::BoardWindow>(receiver, *link);
        window->show();
    }
    return app->exec();
}
