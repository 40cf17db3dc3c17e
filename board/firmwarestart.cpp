// SPDX-License-Identifier: MIT
#include "board/firmwarestart.h"

#include "board/boardlink.h"

#ifdef QUORVANE_WITH_GPSIM
#include "board/firmwareboard.h"
#include "board/firmwarelog.h"
#include "board/firmwarewindow.h"
#include "settings/printable.h"
#endif

#include <QCoreApplication>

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
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")) &&
                arguments[i + 1] != QLatin1String("-h") && arguments[i + 1] != QLatin1String("-v"))
                *file = arguments[++i];
        } else {
            out << arg;
        }
    }
    return out;
}

bool firmwareSupported(QString *why)
{
#ifdef QUORVANE_WITH_GPSIM
    Q_UNUSED(why);
    return true;
#else
    *why = QStringLiteral("built without gpsim's library (Debian package gpsim-dev), so it "
                          "cannot run firmware");
    return false;
#endif
}

int runFirmware(QCoreApplication &app, const BoardLink &link, const QString &path, bool log)
{
#ifdef QUORVANE_WITH_GPSIM
    QString why;
    const std::unique_ptr<FirmwareBoard> board = FirmwareBoard::start(link.master(), path, &why);
    if (!board) {
        std::fprintf(stderr, "quorvane-board: %s\n", qPrintable(printable(why)));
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
    Q_UNUSED(path);
    Q_UNUSED(log);
    return 1;
#endif
}

} // namespace board
