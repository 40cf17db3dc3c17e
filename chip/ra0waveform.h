// SPDX-License-Identifier: MIT
#pragma once

#include "chip/cycles.h"

#include <QByteArray>
#include <QVector>

#include <cstdint>

namespace board
{

// How the sender frames a character.
struct CharacterFormat {
    int dataBits = 8;
    char parity = 'N'; // N, E, O, or M/S for stick parity
    int stopBits = 1;
};

// The bits of one character as they leave the sender, start bit first, data
// least significant first; true for a 1 (mark).
QVector<bool> characterBits(uint8_t byte, const CharacterFormat &format = {});

// The PC's transmit line as RA0 sees it: through the 22 kΩ resistor and the
// clamp diodes it reads inverted, mark (and the idle line) low, space high.
inline int ra0Level(bool mark)
{
    return mark ? 0 : 1;
}

// The waveform on RA0, as level changes by instruction cycle, for bytes sent
// at a bit rate. rateFactor 1.02 sends 2 % fast.
class Ra0Waveform
{
public:
    explicit Ra0Waveform(uint32_t bitsPerSecond = 0, double rateFactor = 1.0);

    // 0: no rate, nothing can be sent.
    void setRate(uint32_t bitsPerSecond, double rateFactor = 1.0);
    double bitCycles() const { return m_bitCycles; }

    // One character from cycle `at`, each bit starting on the cycle nearest
    // its time; where its last stop bit ends.
    double sendCharacter(double at, uint8_t byte, const CharacterFormat &format = {});
    // 8N1 bytes back to back from cycle `at`, each starting on a whole
    // cycle; the cycle their last stop bit ends.
    int64_t send(int64_t at, const QByteArray &bytes);
    // One byte whose stop bit is a space (high on RA0), as a framing error has it.
    int64_t sendBadStop(int64_t at, uint8_t byte);
    // RA0 at `level` from `at` on (edges must come in order).
    void set(int64_t at, int level);
    // The level is known to be `level` from here on without an edge of ours,
    // as when the edges after a cut were taken back.
    void assume(int level) { m_level = level; }

    int level() const { return m_level; }
    const QVector<Edge> &edges() const { return m_edges; }
    // The edges so far, handed over and forgotten here.
    QVector<Edge> takeEdges();

private:
    double m_bitCycles = 0;
    QVector<Edge> m_edges;
    int m_level = 0;
};

} // namespace board
