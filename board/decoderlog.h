// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace board
{

class DecoderBoard;

// --log: a line per command on standard output ("0.532 channel 2 position 140
// pulse 1575 us"), a line whenever the line's settings change, and errors on
// standard error; each line flushed, for scripts and tests reading along.
class DecoderLog : public QObject
{
    Q_OBJECT
public:
    explicit DecoderLog(DecoderBoard &board);

private:
    void printLine();

    DecoderBoard &m_board;
};

} // namespace board
