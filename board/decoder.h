// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace board
{

struct Command {
    uint8_t channel;
    uint8_t position;
};

// Why bytes could not be used.
enum class Fault {
    LostPosition,    // a channel byte whose position never came: the next byte was a channel byte
    PositionTooHigh, // a position above 225
    NotAChannel,     // a byte above 7 where a channel byte was expected
    Garbled,         // received while the line's settings differ from the board's
};

// What one received byte did. An error covers one or two bytes: a bad
// position takes its channel byte with it, and so does a garbled byte that
// arrives between the two bytes of a command.
struct Step {
    enum class Kind { Pending, Command, Error };
    Kind kind = Kind::Pending;
    Command command{}; // for Command; for an error, the channel byte it cost
    Fault fault = Fault::NotAChannel;
    bool channelLost = false; // the error also cost the channel byte in command.channel
};

// The controller's receive side. The stream has no framing, so the only
// anchor is the value range: a byte 0 to 7 is always a channel byte and starts
// a command, even where a position was expected (no position is below 25, so
// it means the previous command lost its partner). The next byte completes the
// command. After an error the decoder waits for the next channel byte.
class Decoder
{
public:
    Step feed(uint8_t byte);
    // A byte the UART could not receive as sent: it is an error, and it
    // breaks off a command in progress.
    Step garbled();

    int commands() const { return m_commands; }
    int errors() const { return m_errors; }
    // A channel byte waits for its position.
    bool midCommand() const { return m_pending >= 0; }

private:
    Step error(Fault fault, bool channelLost);

    int m_pending = -1;
    int m_commands = 0;
    int m_errors = 0;
};

} // namespace board
