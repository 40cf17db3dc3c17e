// SPDX-License-Identifier: MIT
#pragma once

#include <QCommandLineOption>
#include <QStringList>

class QCoreApplication;

namespace board
{

class BoardLink;

// --firmware [FILE.hex]
QCommandLineOption firmwareOption();
// The arguments with --firmware's file taken out of them (into *file, empty
// when none was given), for a parser that knows only options with a value
// and options without. The word after --firmware is its file unless it is a
// long option: "-x.hex" is a file.
QStringList takeFirmwareFile(const QStringList &arguments, QString *file);
// Whether this board can run firmware at all; if not, why.
bool firmwareSupported(QString *why);
// Runs the board with its firmware (a checked image) in the simulator until
// the application ends; the exit status.
int runFirmware(QCoreApplication &app, const BoardLink &link, const QString &file, bool log);

} // namespace board
