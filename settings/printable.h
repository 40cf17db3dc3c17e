// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// Text from outside (a lock file's contents, a path from the environment or
// the store, a device's description) on its way to a terminal or a window:
// control characters shown as \xNN, so that an escape sequence in it cannot
// move the cursor, retitle the terminal or hide the rest of the message.
// Escaping twice changes nothing, so a text may be made printable where it is
// read and again where it is shown.
QString printable(const QString &text);
// Bytes of unknown encoding: UTF-8 where valid, other bytes as \xNN.
QString printable(const QByteArray &bytes);
