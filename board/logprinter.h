// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace board
{

class Receiver;

// --log: a line per command on standard output ("0.532 channel 2 position 140
// pulse 1575 us"), a line whenever the line's settings change, and errors on
// standard error; each line flushed, for scripts and tests reading along.
class LogPrinter : public QObject
{
    Q_OBJECT
public:
    explicit LogPrinter(Receiver &receiver);

private:
    void printLine();

    Receiver &m_receiver;
};

} // namespace board
