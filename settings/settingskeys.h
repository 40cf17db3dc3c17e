// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1StringView>

// Every key of the per-user store, in one place.
namespace keys
{
inline constexpr QLatin1StringView kApplication{"Tavolin"};
// The store's file in the user's configuration folder.
inline constexpr QLatin1StringView kStoreFile{"Tavolin.ini"};
inline constexpr QLatin1StringView kStartupBitRate{"Startup/BitRate"};
inline constexpr QLatin1StringView kStartupPortNumber{"Startup/PortNumber"};
// The section mapping "COM" n to device paths (COM3=/dev/ttyUSB0); the port
// map is handed its name.
inline constexpr QLatin1StringView kPortsGroup{"Ports"};
} // namespace keys
