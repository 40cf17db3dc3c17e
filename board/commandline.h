// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace board
{

// What the board was asked to do.
struct Options {
    bool log = false;
    QString linkName;
    uint32_t rate = 0; // 0: any rate is taken
    QString firmware;  // the image to run, checked; empty: the decoding board
};

// Reads the board's command line before any window, display, link or port
// map entry exists, the firmware image included: the exit status when the
// board is to end here, nothing when it is to start with *options.
std::optional<int> readCommandLine(int argc, char *argv[], Options *options);

} // namespace board
