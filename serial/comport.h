// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1StringView>
#include <QString>

// The "COM" n names users know from Windows, and where Linux keeps their devices.
namespace com
{

// The numbers the program probes and hands out.
inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 16;

// "COM" followed by n, no blanks or leading zeros.
QString portName(int n);
// The number in a "COM" n name: the digits after its first three characters,
// 0 when there are none.
int portNumber(const QString &name);

} // namespace com
