// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

// The settings on a serial line as the kernel holds them. A pty's master sees
// what the program set on its slave.
struct TermiosState {
    uint32_t bitRate = 0; // bits per second, custom rates included
    int dataBits = 8;
    char parity = 'N'; // N, E, O, or M/S for stick parity
    int stopBits = 1;
    bool rtsCts = false;
    bool xonXoff = false;
    bool outputProcessing = false;
    int vmin = -1; // the terminal's read timer, where read time-outs land
    int vtime = -1;
};

// Read with TCGETS2: the old interface reports custom rates as 0. Empty when
// fd is no terminal.
std::optional<TermiosState> readTermiosState(int fd);
