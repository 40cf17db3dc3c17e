// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <memory>

// The per-user store, keys::kStoreFile in $XDG_CONFIG_HOME (an absolute path),
// else in $HOME/.config. The file is read and written only when it is absent or
// a regular file (after following links): opening a named pipe would hang
// start-up, and saving over a link to a device would replace the device with a
// file. Otherwise, and when neither variable names a usable folder (a service
// started without HOME would write /.config), the run keeps its settings in a
// private scratch file and the user's file is never opened.
class UserStore
{
public:
    UserStore();
    ~UserStore();
    UserStore(const UserStore &) = delete;
    UserStore &operator=(const UserStore &) = delete;

    QSettings &settings() { return *m_settings; }
    // The user's file, whether or not it is used; with no usable home, the
    // place it would have ("$HOME/.config/Tavolin.ini"), for messages.
    QString fileName() const { return m_fileName; }
    // Why the user's file is left alone ("a named pipe stands where the file
    // should be"); empty when it is used.
    QString refusal() const { return m_refusal; }

    // The same judgement for any path; empty when it may be read and written.
    static QString refusalFor(const QString &path);
    // The same, and whether the file may be written now: also judges Qt's
    // own lock file beside it (path.lock), which Qt opens to write.
    static QString writeRefusalFor(const QString &path);

    // Re-reads the file and writes what changed, when it may be read and
    // written now; else leaves it alone, with the reason in *why. The file is
    // judged at every access: it may be replaced while the program runs.
    bool sync(QString *why = nullptr);

    // Runs change, a read-modify-write of the store, with every other writer
    // of the file held off: the program and each virtual board lock the
    // store's folder, the store itself, then the file beside it
    // (lockFileName()), which names the holder. Whatever stands at the lock
    // file's name, the first two hold: a lock file that cannot be used is
    // passed over and left as it is. Waits kLockWaitMs at most for the one
    // before; then gives up, runs nothing, and says who holds it. Where the
    // store cannot be opened for writing (a read-only file, a folder that
    // cannot be written), it cannot be written either: change runs and meets
    // that itself.
    bool exclusive(const std::function<void()> &change, QString *why = nullptr);
    QString lockFileName() const { return m_fileName + QStringLiteral(".writer"); }
    static constexpr int kLockWaitMs = 5000;

private:
    bool lockFolder(int *fd, const QDeadlineTimer &deadline, QString *why) const;
    bool lockStore(int *fd, bool *created, const QDeadlineTimer &deadline, QString *why) const;
    QString heldTooLong() const; // who holds the store, for a writer that gave up
    void noteStamp();
    bool lockWriterFile(int *fd, const QDeadlineTimer &deadline, QString *why) const;

    QString m_fileName;
    QString m_refusal;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QSettings> m_settings;
    // The latest time stamp of the file this process has seen or set.
    timespec m_seen{};
};
