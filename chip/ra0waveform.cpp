// SPDX-License-Identifier: MIT
#include "chip/ra0waveform.h"

#include <cmath>
#include <utility>

namespace board
{

QVector<bool> characterBits(uint8_t byte, const CharacterFormat &format)
{
    QVector<bool> bits{false};
    int ones = 0;
    for (int i = 0; i < format.dataBits; ++i) {
        const bool bit = (byte >> i) & 1;
        ones += bit;
        bits << bit;
    }
    switch (format.parity) {
    case 'E':
        bits << bool(ones & 1);
        break;
    case 'O':
        bits << !(ones & 1);
        break;
    case 'M':
        bits << true;
        break;
    case 'S':
        bits << false;
        break;
    default:
        break;
    }
    for (int i = 0; i < format.stopBits; ++i)
        bits << true;
    return bits;
}

Ra0Waveform::Ra0Waveform(uint32_t bitsPerSecond, double rateFactor)
{
    setRate(bitsPerSecond, rateFactor);
}

void Ra0Waveform::setRate(uint32_t bitsPerSecond, double rateFactor)
{
    m_bitCycles = bitsPerSecond ? kCyclesPerSecond / (bitsPerSecond * rateFactor) : 0;
}

double Ra0Waveform::sendCharacter(double at, uint8_t byte, const CharacterFormat &format)
{
    const QVector<bool> bits = characterBits(byte, format);
    for (qsizetype i = 0; i < bits.size(); ++i)
        set(std::llround(at + double(i) * m_bitCycles), ra0Level(bits[i]));
    return at + double(bits.size()) * m_bitCycles;
}

int64_t Ra0Waveform::send(int64_t at, const QByteArray &bytes)
{
    for (const char c : bytes)
        at = std::llround(sendCharacter(double(at), uint8_t(c)));
    return at;
}

int64_t Ra0Waveform::sendBadStop(int64_t at, uint8_t byte)
{
    // The character without its stop bit, then a space where the stop bit belongs.
    const double stop = sendCharacter(double(at), byte, {8, 'N', 0});
    set(std::llround(stop), ra0Level(false));
    const int64_t end = std::llround(stop + m_bitCycles);
    set(end, ra0Level(true));
    return end;
}

void Ra0Waveform::set(int64_t at, int level)
{
    if (level != m_level) {
        m_edges.append({at, level});
        m_level = level;
    }
}

QVector<Edge> Ra0Waveform::takeEdges()
{
    return std::exchange(m_edges, {});
}

} // namespace board
