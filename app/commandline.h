// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

// Answers --help and --version, and refuses what the program does not take,
// before any window, settings file or port exists. Returns the exit status
// when the program is to end here, nothing when it is to start as usual.
std::optional<int> answerCommandLine(int argc, char *argv[]);
