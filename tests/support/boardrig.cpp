// SPDX-License-Identifier: MIT
#include "boardrig.h"

BoardRig::BoardRig(int rate)
    : program(desktop::iniFor({}, rate, 1)),
      board(BoardProcess::environment(program.home(), runtime.path()))
{
}

bool BoardRig::startBoard(const QStringList &boardArgs)
{
    return makePrivate(runtime.path()) && board.start(boardArgs);
}

bool BoardRig::start(const QStringList &boardArgs)
{
    if (!startBoard(boardArgs))
        return false;
    program.start();
    return true;
}

LoneBoard::LoneBoard() : board(BoardProcess::environment(home.path(), runtime.path())) {}

bool LoneBoard::start(const QStringList &args)
{
    return makePrivate(runtime.path()) && board.start(args);
}
