// SPDX-License-Identifier: MIT
// The firmware mode of a board built without gpsim's library.
#include "board/modes.h"

namespace board
{

bool firmwareSupported(QString *why)
{
    *why = QStringLiteral("built without gpsim's library (Debian package gpsim-dev), so it "
                          "cannot run firmware");
    return false;
}

int runFirmware(QCoreApplication &, const BoardLink &, const QString &, bool)
{
    return 1;
}

} // namespace board
