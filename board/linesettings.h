// SPDX-License-Identifier: MIT
#pragma once

#include "board/termiosstate.h"
#include "chip/firmwarefiles.h"

#include <QString>

#include <cstdint>

namespace board
{

// The settings the sender left on the line, as a UART at this end would have
// to match them; equal when such a UART would not notice the difference.
struct LineSettings : TermiosState {
    bool operator==(const LineSettings &o) const
    {
        return bitRate == o.bitRate && dataBits == o.dataBits && parity == o.parity &&
               stopBits == o.stopBits && rtsCts == o.rtsCts && xonXoff == o.xonXoff;
    }
    bool operator!=(const LineSettings &o) const { return !(*this == o); }
};

// A pty's master sees the settings the program made on the slave.
LineSettings readLineSettings(int fd);
// Raw 8N1 at the given rate (0: none yet), no flow control: the board's own
// UART.
bool setBoardLine(int fd, uint32_t bitRate);

// The controller's UART takes 8 data bits, no parity, one stop bit, and has no
// handshake lines. boardRate 0: it follows whatever rate the sender uses.
bool formatMatches(const LineSettings &line);
bool lineMatches(const LineSettings &line, uint32_t boardRate);

// The board sets no rate on its end: a rate on the line comes from a program
// that opened it (and goes again when one restores the settings at close).
bool lineOpened(const LineSettings &line);

// "9600 bit/s, 8N1, no flow control", or "not opened yet"
QString describeLine(const LineSettings &line);
// Why the board cannot receive under these settings; empty when it can.
QString mismatch(const LineSettings &line, uint32_t boardRate);

// Empty when the image can receive what the line carries, else what differs,
// such as "line 9600 bit/s, the image takes 1200 bit/s". A line nobody has
// opened yet differs from nothing.
QString imageMismatch(const LineSettings &line, const FirmwareImage &image);

} // namespace board
