// SPDX-License-Identifier: MIT
#pragma once

// The program and the virtual board as a user runs them: one settings folder,
// the board on COM1 there and the program with COM1 saved at a rate.
#include "boardprocess.h"
#include "desktop.h"

#include <QStringList>
#include <QTemporaryDir>

class BoardRig
{
public:
    explicit BoardRig(int rate);

    // Starts the board with these arguments, then the program; false when the
    // board did not come up.
    bool start(const QStringList &boardArgs = {QStringLiteral("--log")});
    // The board alone, for checks before the program starts.
    bool startBoard(const QStringList &boardArgs = {QStringLiteral("--log")});

    desktop::MainProgram program;
    QTemporaryDir runtime;
    BoardProcess board;
};

// A board alone, with a settings folder and a runtime folder of its own.
class LoneBoard
{
public:
    LoneBoard();
    bool start(const QStringList &args = {QStringLiteral("--log")});

    QTemporaryDir home;
    QTemporaryDir runtime;
    BoardProcess board;
};
