// SPDX-License-Identifier: MIT
#include "settings/userstore.h"

#include "settings/settingskeys.h"

#include <QFile>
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
                 QLatin1Char('/') + QString(keys::kStoreFile)),
      m_refusal(refusalFor(m_fileName))
{
    if (m_refusal.isEmpty()) {
        m_settings = std::make_unique<QSettings>(m_fileName, QSettings::IniFormat);
        return;
    }
    m_scratch = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<QSettings>(m_scratch->filePath(QString(keys::kStoreFile)),
                                             QSettings::IniFormat);
}
