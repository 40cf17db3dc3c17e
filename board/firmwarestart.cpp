// SPDX-License-Identifier: MIT
#include "board/firmwarestart.h"

#include "board/boardlink.h"
#include "board/firmwarefiles.h"

#ifdef QUORVANE_WITH_GPSIM
#include "board/firmwareboard.h"
#include "board/firmwarelog.h"
#include "board/firmwarewindow.h"
#endif

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>

namespace board
{
namespace
{
const QString kOption = QStringLiteral("--firmware");
}

QCommandLineOption firmwareOption()
{
    return QCommandLineOption(
        QStringLiteral("firmware"),
        QStringLiteral("Run the board's own firmware in a simulated PIC16F84: --firmware "
                       "[FILE.hex]. Without a file, the image that finds the rate itself, "
                       "else the one for 1200 bit/s, from those that came with the board."));
}

QStringList takeFirmwareFile(const QStringList &arguments, QString *file)
{
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (i > 0 && arg.startsWith(kOption + QLatin1Char('='))) {
            *file = arg.mid(kOption.size() + 1);
            out << kOption;
        } else if (i > 0 && arg == kOption) {
            out << arg;
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-')))
                *file = arguments[++i];
        } else {
            out << arg;
        }
    }
    return out;
}

int runFirmware(QCoreApplication &app, const BoardLink &link, const QString &file, bool log)
{
    QString path = file;
    if (path.isEmpty()) {
        const QString here = QCoreApplication::applicationDirPath();
        path = defaultFirmware(here);
        if (path.isEmpty()) {
            std::fprintf(
                stderr,
                "quorvane-board: no firmware image beside the board (in %s or %s); "
                "name one: --firmware FILE.hex\n",
                qPrintable(QDir::cleanPath(here + QStringLiteral("/firmware"))),
                qPrintable(QDir::cleanPath(here + QStringLiteral("/../share/quorvane/firmware"))));
            return 1;
        }
    }
#ifdef QUORVANE_WITH_GPSIM
    QString why;
    const std::unique_ptr<FirmwareBoard> board = FirmwareBoard::start(link.master(), path, &why);
    if (!board) {
        std::fprintf(stderr, "quorvane-board: %s\n", qPrintable(why));
        return 1;
    }
    std::unique_ptr<FirmwareLog> printer;
    std::unique_ptr<FirmwareWindow> window;
    if (log) {
        printer = std::make_unique<FirmwareLog>(*board);
    } else {
        window = std::make_unique<FirmwareWindow>(*board, link);
        window->show();
    }
    return app.exec();
#else
    Q_UNUSED(app);
    Q_UNUSED(link);
    Q_UNUSED(log);
    std::fprintf(stderr,
                 "quorvane-board: built without gpsim's library (Debian package gpsim-dev), "
                 "so it cannot run %s\n",
                 qPrintable(path));
    return 1;
#endif
}

} // namespace board
