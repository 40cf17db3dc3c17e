// SPDX-License-Identifier: MIT
#include "board/decoderboard.h"

#include "servo/pulse.h"

namespace board
{

DecoderBoard::DecoderBoard(int master, uint32_t boardRate, QObject *parent)
    : QObject(parent), m_reader(master), m_boardRate(boardRate)
{
    connect(&m_reader, &PtyReader::settingsChanged, this, &DecoderBoard::lineChanged);
    connect(&m_reader, &PtyReader::received, this, &DecoderBoard::take);
}

void DecoderBoard::take(const QByteArray &bytes, const LineSettings &, qint64 lastNs, qint64 byteNs)
{
    const bool ok = lineOk();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        const double at = double(lastNs - byteNs * (bytes.size() - 1 - i)) * 1e-9;
        const Step step = ok ? m_decoder.feed(byte) : m_decoder.garbled();
        QByteArray cost;
        if (step.channelLost)
            cost.append(static_cast<char>(step.command.channel));
        switch (step.kind) {
        case Step::Kind::Pending:
            break;
        case Step::Kind::Command:
            emit command(at, step.command,
                         QByteArray{} + char(step.command.channel) + char(step.command.position));
            break;
        case Step::Kind::Error:
            // A lost position is the channel byte before this one alone.
            if (step.fault != Fault::LostPosition)
                cost.append(static_cast<char>(byte));
            emit error(at, step.fault, cost);
            break;
        }
    }
}

QString faultText(Fault fault, const QByteArray &bytes)
{
    const auto last = static_cast<uint8_t>(bytes.back());
    switch (fault) {
    case Fault::LostPosition:
        return QStringLiteral("channel byte %1 without a position").arg(last);
    case Fault::PositionTooHigh:
        return QStringLiteral("position %1 is above %2").arg(last).arg(servo::kHighestPosition);
    case Fault::NotAChannel:
        return QStringLiteral("byte %1 where a channel byte (0-7) was expected").arg(last);
    case Fault::Garbled:
        return QStringLiteral("garbled: the line's settings differ from the board's");
    }
    return {};
}

} // namespace board
