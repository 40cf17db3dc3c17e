// SPDX-License-Identifier: MIT
#pragma once

#include "settings/userstore.h"

#include <QSettings>
#include <QString>

#include <cstdint>

// Reads BitRate and PortNumber with their defaults and corrections.
void LoadPortSettings(QSettings &store, int32_t &BitRate, int16_t &PortNumber);

// Writes BitRate and PortNumber as they are. Returns false, with the reason in
// *why, when the store could not be written.
bool SavePortSettings(QSettings &store, int32_t BitRate, int16_t PortNumber,
                      QString *why = nullptr);

// Saving to the user's store: refused, with the reason, when something other
// than a regular file stands where the file should be.
bool SavePortSettings(UserStore &store, int32_t BitRate, int16_t PortNumber,
                      QString *why = nullptr);

// The same for a record holding both fields, such as the program's PortConfig.
template <typename Config> void LoadPortSettings(QSettings &store, Config &config)
{
    LoadPortSettings(store, config.BitRate, config.PortNumber);
}
template <typename Config>
bool SavePortSettings(QSettings &store, const Config &config, QString *why = nullptr)
{
    return SavePortSettings(store, config.BitRate, config.PortNumber, why);
}
template <typename Config> void LoadPortSettings(UserStore &store, Config &config)
{
    LoadPortSettings(store.settings(), config.BitRate, config.PortNumber);
}
template <typename Config>
bool SavePortSettings(UserStore &store, const Config &config, QString *why = nullptr)
{
    return SavePortSettings(store, config.BitRate, config.PortNumber, why);
}
