// SPDX-License-Identifier: MIT
#include "board/boardlink.h"
#include "board/modes.h"
#include "settings/printable.h"
#include "twin/firmwareboard.h"
#include "twin/firmwarelog.h"
#include "twin/firmwarewindow.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace board
{

bool firmwareSupported(QString *)
{
    return true;
}

int runFirmware(QCoreApplication &app, const BoardLink &link, const QString &path, bool log)
{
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
}

} // namespace board
