// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// What can stand where the settings file should be, made for a test.
namespace oddstore
{

enum class Kind { RegularFile, LinkToFile, Folder, NamedPipe, DanglingLink, LinkToDevice };

// Puts a thing of this kind at path. A regular file, or a link's target, holds
// content; a link's target and a device node go beside it in the same folder.
// Returns what went wrong, or an empty text.
QString make(Kind kind, const QString &path, const QByteArray &content = {});

// Every entry of a folder with its type, inode, size, time of change and link
// target, and a regular file's content, without opening anything else: equal
// before and after means nothing there was created, replaced or written.
QString snapshot(const QString &folder);

} // namespace oddstore
