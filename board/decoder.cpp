// SPDX-License-Identifier: MIT
#include "board/decoder.h"

#include "servo/pulse.h"
#include "servo/servocommand.h"

namespace board
{
namespace
{
constexpr int kHighestChannelByte = servo::kChannels.back().channelByte;
} // namespace

Step Decoder::error(Fault fault, bool channelLost)
{
    Step step;
    step.kind = Step::Kind::Error;
    step.fault = fault;
    step.channelLost = channelLost;
    if (channelLost)
        step.command.channel = static_cast<uint8_t>(m_pending);
    ++m_errors;
    return step;
}

Step Decoder::feed(uint8_t byte)
{
    if (byte <= kHighestChannelByte) {
        const bool lost = midCommand();
        Step step = lost ? error(Fault::LostPosition, true) : Step{};
        m_pending = byte;
        return step;
    }
    if (!midCommand())
        return error(Fault::NotAChannel, false);
    if (byte > servo::kHighestPosition) {
        Step step = error(Fault::PositionTooHigh, true);
        step.command.position = byte;
        m_pending = -1;
        return step;
    }
    Step step;
    step.kind = Step::Kind::Command;
    step.command = {static_cast<uint8_t>(m_pending), byte};
    m_pending = -1;
    ++m_commands;
    return step;
}

Step Decoder::garbled()
{
    Step step = error(Fault::Garbled, midCommand());
    m_pending = -1;
    return step;
}

} // namespace board
