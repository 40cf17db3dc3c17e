// SPDX-License-Identifier: MIT
#pragma once

#include "serial/portconfig.h"

#include <QSettings>
#include <QString>

// Reads BitRate and PortNumber with their defaults and corrections.
void LoadPortSettings(QSettings &store, PortConfig &config);

// Writes BitRate and PortNumber as they are. Returns false, with the reason in
// *why, when the store could not be written.
bool SavePortSettings(QSettings &store, const PortConfig &config, QString *why = nullptr);
