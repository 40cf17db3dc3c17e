// SPDX-License-Identifier: MIT
#include "settings/userstore.h"

#include "settings/settingskeys.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

// QSettings reads the file again only when its size or time stamp changed,
// and the kernel stamps a write with a clock that ticks every few
// milliseconds: another process's write of the same length in the same tick
// would pass as no change, and its entries would be lost at our write. A
// stamp later than any the file has had makes the next read a real one.
void restamp(const QByteArray &name)
{
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    constexpr long kMs = 1000000;
    timespec later = st.st_mtim;
    later.tv_nsec += kMs; // Qt compares to the millisecond
    if (later.tv_nsec >= 1000 * kMs)
        later.tv_sec += 1, later.tv_nsec -= 1000 * kMs;
    if (now.tv_sec > later.tv_sec || (now.tv_sec == later.tv_sec && now.tv_nsec > later.tv_nsec))
        later = now;
    const timespec times[2] = {{0, UTIME_OMIT}, later};
    ::utimensat(AT_FDCWD, name.constData(), times, 0);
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
        if (event->type() == QEvent::UpdateRequest && !UserStore::refusalFor(fileName()).isEmpty())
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
                 QLatin1Char('/') + QString(keys::kStoreFile)),
      m_refusal(refusalFor(m_fileName))
{
    if (m_refusal.isEmpty()) {
        m_settings = std::make_unique<GuardedSettings>(m_fileName, QSettings::IniFormat);
        return;
    }
    m_scratch = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<GuardedSettings>(m_scratch->filePath(QString(keys::kStoreFile)),
                                                   QSettings::IniFormat);
}

UserStore::~UserStore()
{
    // Qt writes what it still holds unwritten as the store goes, without a
    // look at what stands there by then: a named pipe would hold the end for
    // ever. Such a store is kept, unwritten, until the process is gone.
    if (!m_scratch && !refusalFor(m_fileName).isEmpty()) {
        static auto *kept = new std::vector<QSettings *>;
        kept->push_back(m_settings.release());
    }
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
    const QByteArray lockName = QFile::encodeName(lockFileName());
    // A lock of the open file, not of the process: the kernel lets go of it
    // however its holder ends, so a killed holder leaves nothing stale. The
    // holder removes the file before letting go, so nothing is left beside
    // the store; whoever locked a file that was meanwhile removed tries anew.
    // Tried often, at random short intervals, so that no writer starves.
    struct flock hold {
    };
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    const QDeadlineTimer deadline(kLockWaitMs);
    int fd = -1;
    for (;;) {
        // O_NONBLOCK: a named pipe put there must not hold us up either.
        fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0600);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // A folder nobody may write in: the file cannot be written
            // either, and change meets that and says so itself.
            change();
            return true;
        }
        if (fd < 0) {
            if (why)
                *why = QStringLiteral("its lock file %1 cannot be opened: %2")
                           .arg(lockFileName(), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        struct stat mine {
        };
        if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
            ::close(fd);
            if (why)
                *why = QStringLiteral("%1 stands where its lock file %2 should be")
                           .arg(kindOf(mine.st_mode), lockFileName());
            return false;
        }
        if (::fcntl(fd, F_OFD_SETLK, &hold) == 0) {
            struct stat there {
            };
            if (::stat(lockName.constData(), &there) == 0 && there.st_ino == mine.st_ino &&
                there.st_dev == mine.st_dev)
                break; // ours, and still the one in place
        } else if (deadline.hasExpired()) {
            if (why) {
                char pid[24] = {};
                const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
                const QString holder =
                    n > 0 ? QStringLiteral("process %1").arg(QString::fromLatin1(pid).trimmed())
                          : QStringLiteral("another process");
                *why = QStringLiteral("%1 has held its lock file %2 for more than %3 seconds")
                           .arg(holder, lockFileName())
                           .arg(kLockWaitMs / 1000);
            }
            ::close(fd);
            return false;
        } else {
            QThread::msleep(QRandomGenerator::global()->bounded(1, 8));
        }
        ::close(fd);
    }
    // Who holds it, for a writer that waits in vain.
    const QByteArray self = QByteArray::number(qint64(::getpid())) + '\n';
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, self.constData(), size_t(self.size()), 0);
    restamp(QFile::encodeName(m_fileName));
    change();
    ::unlink(lockName.constData());
    ::close(fd); // lets go of the lock
    return true;
}
