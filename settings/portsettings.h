// SPDX-License-Identifier: MIT
#pragma once

#include "settings/userstore.h"

#include <QSettings>
#include <QString>

#include <cstdint>

// The bit rate of a store that holds none; the board's firmware images are
// chosen to match it.
inline constexpr int32_t kDefaultBitRate = 1200;

// What the store holds of the port: BitRate and PortNumber.
struct StoredPort {
    int32_t BitRate = 0;
    int16_t PortNumber = 0;
};

// Reads both with their defaults and corrections.
StoredPort readPortSettings(const QSettings &store);
// Writes both as they are. Refused, with the reason in *why, when something
// other than a regular file stands where the file should be, or when the
// store could not be written.
bool writePortSettings(UserStore &store, StoredPort port, QString *why = nullptr);

// The same for a record holding both fields, such as the program's PortConfig.
template <typename Config> void LoadPortSettings(const QSettings &store, Config &config)
{
    const StoredPort port = readPortSettings(store);
    config.BitRate = port.BitRate;
    config.PortNumber = port.PortNumber;
}
template <typename Config>
bool SavePortSettings(UserStore &store, const Config &config, QString *why = nullptr)
{
    return writePortSettings(store, {config.BitRate, config.PortNumber}, why);
}
