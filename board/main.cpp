// SPDX-License-Identifier: MIT
// quorvane-board: a stand-in for the servo controller, at the far end of a
// pseudo-terminal that the program opens as one of its COM ports.
#include "board/boardlink.h"
#include "board/boardwindow.h"
#include "board/firmwarestart.h"
#include "board/logprinter.h"
#include "board/receiver.h"
#include "serial/comport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int g_signalPipe[2] = {-1, -1};

void onSignal(int signo)
{
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

// Ending by a signal goes through the event loop, so the link is removed on
// the way out as when the window is closed.
void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
}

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
    quitOnSignals(*app);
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
