// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The settings could not be saved at shut-down: tell the user which file and why.
void showSaveFailed(const QString &file, const QString &why);
