// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>

namespace servo
{

// One servo command on the wire: the channel byte, then the position byte.
// No framing: which byte is which follows only from its place in the stream.
inline constexpr int kCommandSize = 2;
// Each byte goes out as a start bit, 8 data bits and a stop bit.
inline constexpr int kCommandBits = kCommandSize * 10;

// How long one command takes on the line at bitRate, rounded up; 0 for no rate.
constexpr std::chrono::microseconds commandTime(int32_t bitRate)
{
    return std::chrono::microseconds(
        bitRate > 0 ? (int64_t(kCommandBits) * 1000000 + bitRate - 1) / bitRate : 0);
}

struct Channel {
    int number;          // the "#n" caption; knob n, read-out n
    uint8_t channelByte; // n - 1: the servo on the controller's pin RB(n-1)
};

inline constexpr std::array<Channel, 8> kChannels{{
    {1, 0},
    {2, 1},
    {3, 2},
    {4, 3},
    {5, 4},
    {6, 5},
    {7, 6},
    {8, 7},
}};

// Where a command's read-out text lives: written, then read back.
class Readout
{
public:
    virtual ~Readout() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

// Where the command's bytes go: the port's Output.
class Output
{
public:
    virtual ~Output() = default;
    virtual void write(const QByteArray &bytes) = 0;
};

// The knob's value as a signed 16-bit integer, halves to even.
int16_t knobPosition(double value);

// A knob changed: show the position in its read-out, then send the channel
// byte and the position read back from the read-out, one byte at a time.
void sendServoCommand(uint8_t channelByte, double knobValue, Readout &readout, Output &port);

} // namespace servo
