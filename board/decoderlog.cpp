// SPDX-License-Identifier: MIT
#include "board/decoderlog.h"

#include "board/decoderboard.h"
#include "servo/pulse.h"

#include <cstdio>

namespace board
{
namespace
{
void print(FILE *to, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), to);
    std::fflush(to);
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
} // namespace

DecoderLog::DecoderLog(DecoderBoard &board) : m_board(board)
{
    printLine();
    connect(&board, &DecoderBoard::lineChanged, this, &DecoderLog::printLine);
    connect(&board, &DecoderBoard::command, this, [](double at, Command c, const QByteArray &) {
        print(stdout, QStringLiteral("%1 channel %2 position %3 pulse %4 us")
                          .arg(at, 0, 'f', 3)
                          .arg(c.channel)
                          .arg(c.position)
                          .arg(servo::pulseWidthUs(c.position)));
    });
    connect(&board, &DecoderBoard::error, this,
            [](double at, Fault fault, const QByteArray &bytes) {
                print(stderr, QStringLiteral("%1 error: %2: %3")
                                  .arg(at, 0, 'f', 3)
                                  .arg(hex(bytes), faultText(fault, bytes)));
            });
}

void DecoderLog::printLine()
{
    const QString why = mismatch(m_board.line(), m_board.boardRate());
    print(stdout, QStringLiteral("line %1%2")
                      .arg(describeLine(m_board.line()),
                           why.isEmpty() ? QString() : QStringLiteral(" (mismatch: %1)").arg(why)));
}

} // namespace board
