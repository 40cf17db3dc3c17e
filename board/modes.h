// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QCoreApplication;

namespace board
{

class BoardLink;

// The board's two modes, each until the application ends, in a window or,
// with log, on standard output; the exit status.
// The decoding board: the line decoded into commands, at boardRate (0: any).
int runDecoder(QCoreApplication &app, const BoardLink &link, uint32_t boardRate, bool log);
// The board's firmware (a checked image) in the simulator.
int runFirmware(QCoreApplication &app, const BoardLink &link, const QString &file, bool log);
// Whether this build can run firmware at all; if not, why.
bool firmwareSupported(QString *why);

} // namespace board
