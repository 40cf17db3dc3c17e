// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// n servo commands (channel, position), the channels 0-7 in turn, the
// positions counting up from `first`.
inline QByteArray servoCommands(int n, int first = 25)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(i % 8)).append(char(first + i));
    return bytes;
}
