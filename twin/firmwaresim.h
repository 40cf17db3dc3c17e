// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace board
{

// A PIC16F84 at 4 MHz in gpsim, as the board carries it: RA0 driven from
// outside, RB0 to RB7 watched. Time is in instruction cycles (1 µs each)
// since the simulation began. gpsim keeps its simulation in process-wide
// state, so there is one of these per process.
class FirmwareSim
{
public:
    // Null with the reason in *why when gpsim cannot give a PIC16F84.
    static std::unique_ptr<FirmwareSim> create(QString *why);
    ~FirmwareSim();
    FirmwareSim(const FirmwareSim &) = delete;
    FirmwareSim &operator=(const FirmwareSim &) = delete;

    // Programs the chip with an Intel hex file and resets it; on failure the
    // chip keeps what it ran.
    bool load(const QString &hexPath, QString *why);

    int64_t now() const;
    // A file register's value, as the chip holds it now.
    uint8_t fileRegister(int address) const;
    // RA0 goes to `level` at `cycle`; edges come in time order, and one at or
    // before now() is applied at the next cycle.
    void drive(int64_t cycle, bool level);
    // Takes back the edges driven for `cycle` and after.
    void dropFrom(int64_t cycle);
    // Runs the chip up to `cycle`.
    void runTo(int64_t cycle);

    // Called as each RB pin changes, with the cycle it changed at.
    std::function<void(int pin, int64_t cycle, bool level)> onPin;

    struct Parts;

private:
    FirmwareSim();
    std::unique_ptr<Parts> m_parts;
};

} // namespace board
