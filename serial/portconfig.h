// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <cstdint>

// The current port state, one instance for the whole program.
struct PortConfig {
    int32_t BitRate = 0;
    int16_t PortNumber = 0;
    // Ports found by the last discovery, "COM" n in ascending n (index 0 here is "index 1").
    QStringList PortList;
    bool PortFound = false;
    bool PortValid = false;
};
