// SPDX-License-Identifier: MIT
#pragma once

// The board's firmware in gpsim: bytes go in as the waveform RA0 sees, the
// servo pins come out as edges, to the instruction cycle (1 us at 4 MHz).
#include "chip/cycles.h"
#include "chip/pinwatch.h"
#include "chip/ra0waveform.h"
#include "servo/pulse.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>

namespace picsim
{

using board::Edge;
using board::Pulse;
// The PC's transmit line as RA0 sees it through the board's resistor: 8N1,
// inverted (idle low, start bit high).
using board::Ra0Waveform;

// The chip around the firmware: its data EEPROM as the run finds it (a new
// chip's is erased: every byte 0xFF), and the cycles at which MCLR is pulled
// low for kResetCycles, as a reset button or a brown-out does. A reset keeps
// the EEPROM; the pins float until the firmware drives them again, and are
// recorded low meanwhile.
struct Chip {
    QByteArray eeprom;
    QVector<int64_t> resets;
    QVector<int> watched = {}; // file registers whose writes the run records
};
inline constexpr int64_t kResetCycles = 100;
inline constexpr int kEepromSize = 64;

struct Run {
    bool ok = false;
    QString error;                     // why the run is not to be judged
    std::array<QVector<Edge>, 8> pins; // RB0 to RB7, changes of level only
    QByteArray eeprom;                 // the data EEPROM at the end
    int eepromWrites = 0;              // writes the firmware started
    struct Write {
        int64_t cycle;
        int reg;
        int value;
    };
    QVector<Write> writes; // to the chip's watched registers, in order

    QVector<Pulse> pulses(int pin) const { return board::pulsesOf(pins[size_t(pin)]); }
};

// Runs the .hex in gpsim for `cycles` cycles with the line on RA0, under a
// time limit, with an eye on its output (gpsim waits at its prompt after any
// script error and always exits with 0).
Run simulate(const QString &hexPath, const Ra0Waveform &line, int64_t cycles,
             const Chip &chip = {});

// Many independent runs at once, one gpsim per core; results in the jobs' order.
struct Job {
    QString hexPath;
    Ra0Waveform line;
    int64_t cycles;
    Chip chip = {};
};
QVector<Run> simulateAll(const QVector<Job> &jobs);
// Runs the jobs and judges each run with its check (empty: right). Returns
// "name: fault" for each run that is wrong or could not be judged.
using Check = std::function<QString(const Run &)>;
QStringList faultsOf(const QVector<Job> &jobs, const QStringList &names,
                     const QVector<Check> &checks);

// The firmware the build assembled for a line rate, and the rates it assembled.
QString hexFor(int bitsPerSecond);
QList<int> builtRates();
// The image that finds the rate from the line; empty when the build made none
// (cmake -D QUORVANE_FIRMWARE_AUTO=OFF leaves it out).
QString autoHex();
// A register's address from the symbol table of the listing beside a .hex
// (-1: not there), for Chip::watched.
int registerOf(const QString &hexPath, const QString &symbol);

// What a floating RA0 picks up: fast toggling (2 to 40 us a level), slow
// toggling (levels a bit or two long at 1200 bit/s), 50 Hz hum: a square wave
// from the mains with chatter where it crosses the threshold, the same whose
// duty drifts with the input's offset (high 6.5 to 13.5 ms), and hum pairs:
// two high half-waves with a low one between (7-8 ms, 10-15 ms, 6-7.5 ms: at
// 1200 bit/s a well-framed channel byte 0 and, 15 bit times later, a position
// 128), then a quiet line. Puts it on `line` from `from` to `to` (idle after),
// the same for the same seed.
enum class Noise { Fast, Slow, Hum, DriftingHum, HumPairs };
void addNoise(Ra0Waveform *line, Noise kind, int seed, int64_t from, int64_t to);
// Valid commands (channel 0-7, position 25-225) sent at another rate than the
// board's, in bursts of 1 to 16 back to back with 0 to 10 ms between them.
void addCommandsAt(Ra0Waveform *line, int bitsPerSecond, int seed, int64_t from, int64_t to);

inline constexpr int64_t kFrame = servo::kFramePeriodUs * board::kCyclesPerUs;
// Each servo's pulse is prepared one slot (an eighth of the frame) ahead.
inline constexpr int64_t kSlot = kFrame / 8;

inline int64_t widthFor(int position)
{
    return servo::pulseWidthUs(position);
}

// Empty when every pin's pulses rise exactly one frame apart; else which does not.
QString frameFault(const Run &run);

} // namespace picsim
