// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The per-user store, keys::kStoreFile in $XDG_CONFIG_HOME. The file is read and
// written only when it is absent or a regular file (after following links):
// opening a named pipe would hang start-up, and saving over a link to a device
// would replace the device with a file. Otherwise the run keeps its settings
// in a private scratch file and the user's file is never opened.
class UserStore
{
public:
    UserStore();
    UserStore(const UserStore &) = delete;
    UserStore &operator=(const UserStore &) = delete;

    QSettings &settings() { return *m_settings; }
    // The user's file, whether or not it is used.
    QString fileName() const { return m_fileName; }
    // Why the user's file is left alone ("a named pipe stands where the file
    // should be"); empty when it is used.
    QString refusal() const { return m_refusal; }

    // The same judgement for any path; empty when it may be read and written.
    static QString refusalFor(const QString &path);

private:
    QString m_fileName;
    QString m_refusal;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QSettings> m_settings;
};
