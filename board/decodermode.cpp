// SPDX-License-Identifier: MIT
#include "board/boardlink.h"
#include "board/decoderboard.h"
#include "board/decoderlog.h"
#include "board/decoderwindow.h"
#include "board/modes.h"

#include <QCoreApplication>

#include <memory>

namespace board
{

int runDecoder(QCoreApplication &app, const BoardLink &link, uint32_t boardRate, bool log)
{
    DecoderBoard board(link.master(), boardRate);
    std::unique_ptr<DecoderLog> printer;
    std::unique_ptr<DecoderWindow> window;
    if (log) {
        printer = std::make_unique<DecoderLog>(board);
    } else {
        window = std::make_unique<DecoderWindow>(board, link);
        window->show();
    }
    return app.exec();
}

} // namespace board
