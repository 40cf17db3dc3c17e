// SPDX-License-Identifier: MIT
#include "settings/userstore.h"

#include "settings/settingskeys.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace
{

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something other than a file");
}

// Qt syncs a store again on its own a moment after each change; that
// access is judged like every other.
class GuardedSettings : public QSettings
{
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest &&
            !UserStore::refusalFor(fileName()).isEmpty())
            return true;
        return QSettings::event(event);
    }
};

} // namespace

QString UserStore::refusalFor(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link {
    };
    if (::lstat(name.constData(), &link) != 0)
        return {}; // absent: the first save creates it
    const bool isLink = S_ISLNK(link.st_mode);
    struct stat target {
    };
    if (::stat(name.constData(), &target) != 0) {
        const QString what = errno == ENOENT && isLink ? QStringLiteral("a link to a missing file")
                             : isLink ? QStringLiteral("a link that cannot be followed")
                                      : QStringLiteral("something that cannot be examined");
        return what + QStringLiteral(" stands where the file should be");
    }
    if (S_ISREG(target.st_mode))
        return {};
    return (isLink ? QStringLiteral("a link to ") + kindOf(target.st_mode)
                   : kindOf(target.st_mode)) +
           QStringLiteral(" stands where the file should be");
}

UserStore::UserStore()
    // Where QSettings(IniFormat, UserScope, "Tavolin") keeps the file; naming
    // the file directly also keeps the system-wide fallbacks out of the read.
    : m_fileName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QLatin1Char('/') + QString(keys::kApplication) + QStringLiteral(".ini")),
      m_refusal(refusalFor(m_fileName))
{
    if (m_refusal.isEmpty()) {
        m_settings = std::make_unique<GuardedSettings>(m_fileName, QSettings::IniFormat);
        return;
    }
    m_scratch = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<GuardedSettings>(
        m_scratch->filePath(QStringLiteral("Tavolin.ini")), QSettings::IniFormat);
}

bool UserStore::sync(QString *why)
{
    if (!m_scratch) {
        const QString refusal = refusalFor(m_fileName);
        if (!refusal.isEmpty()) {
            if (why)
                *why = refusal;
            return false;
        }
    }
    m_settings->sync();
    return true;
}

bool UserStore::exclusive(const std::function<void()> &change, QString *why)
{
    if (m_scratch) { // this run's own file: nobody else writes it
        change();
        return true;
    }
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    QLockFile lock(lockFileName());
    if (!lock.tryLock(kLockWaitMs) && lock.error() == QLockFile::LockFailedError) {
        if (why) {
            qint64 pid = 0;
            QString host, application;
            const QString holder = lock.getLockInfo(&pid, &host, &application)
                                       ? QStringLiteral("process %1 (%2)").arg(pid).arg(application)
                                       : QStringLiteral("another process");
            *why = QStringLiteral("%1 has held its lock file %2 for more than %3 seconds")
                       .arg(holder, lockFileName())
                       .arg(kLockWaitMs / 1000);
        }
        return false;
    }
    change();
    return true;
}
