// SPDX-License-Identifier: MIT
#include "settings/userstore.h"

#include "settings/printable.h"
#include "settings/settingskeys.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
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

bool isLater(const timespec &a, const timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// QSettings reads the file again only when its size or time stamp (to the
// millisecond) changed, and the kernel stamps a write with a clock that lags
// by a few milliseconds: another process's write of the same length could
// pass as no change, and its entries would be lost at our write. A stamp past
// the file's own and past every stamp this process has seen makes the next
// read a real one. Returns the stamp set.
timespec restamp(const QByteArray &name, timespec seen)
{
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return seen;
    constexpr long kMs = 1000000;
    const auto after = [](timespec t) {
        t.tv_nsec += kMs;
        if (t.tv_nsec >= 1000 * kMs)
            t.tv_sec += 1, t.tv_nsec -= 1000 * kMs;
        return t;
    };
    const auto later = [](timespec a, timespec b) { return isLater(a, b) ? a : b; };
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec stamp = later(now, later(after(st.st_mtim), after(seen)));
    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
    ::utimensat(AT_FDCWD, name.constData(), times, 0);
    return stamp;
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
            !UserStore::writeRefusalFor(fileName()).isEmpty())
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

namespace
{

// The folder of the store: $XDG_CONFIG_HOME where it is an absolute path (the
// XDG rules say a relative one is to be ignored: each process would find its
// own file under its own current folder), else $HOME/.config. Empty, with the
// reason in *why, where neither names a usable folder: a service started
// without HOME would otherwise keep its settings in /.config.
QString configFolder(QString *why)
{
    const QString xdg = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = QFile::decodeName(qgetenv("HOME"));
    QString problem;
    struct stat st {
    };
    if (home.isEmpty())
        problem = xdg.isEmpty() ? QStringLiteral("neither XDG_CONFIG_HOME nor HOME is set")
                                : QStringLiteral("HOME is not set");
    else if (!QDir::isAbsolutePath(home))
        problem = QStringLiteral("HOME (%1) is not an absolute path").arg(printable(home));
    else if (QDir::cleanPath(home) == QDir::rootPath())
        problem = QStringLiteral("HOME is the filesystem root");
    else if (::stat(QFile::encodeName(home).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        problem = QStringLiteral("HOME (%1) is not a folder").arg(printable(home));
    if (problem.isEmpty())
        return QDir::cleanPath(home) + QStringLiteral("/.config");
    if (!xdg.isEmpty())
        problem = QStringLiteral("XDG_CONFIG_HOME (%1) is not an absolute path and ")
                      .arg(printable(xdg)) +
                  problem;
    *why = problem;
    return {};
}

} // namespace

QString UserStore::writeRefusalFor(const QString &path)
{
    if (QString refusal = refusalFor(path); !refusal.isEmpty())
        return refusal;
    // Qt's own lock of the file while it writes it: on finding one there, Qt
    // reads it to see whether its holder is gone, and the open of a named pipe
    // there would never return.
    const QString qtLock = path + QStringLiteral(".lock");
    struct stat st {
    };
    if (::lstat(QFile::encodeName(qtLock).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    const bool isLink = S_ISLNK(st.st_mode);
    if (isLink && ::stat(QFile::encodeName(qtLock).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return {};
    const QString what = !isLink ? kindOf(st.st_mode)
                         : ::stat(QFile::encodeName(qtLock).constData(), &st) == 0
                             ? QStringLiteral("a link to ") + kindOf(st.st_mode)
                             : QStringLiteral("a link to nothing");
    return QStringLiteral("%1 stands where its lock file %2 should be")
        .arg(what, printable(QFileInfo(qtLock).fileName()));
}

UserStore::UserStore()
{
    const QString folder = configFolder(&m_refusal);
    // Naming the file directly also keeps the system-wide fallbacks out of the read.
    m_fileName = folder.isEmpty() ? QStringLiteral("$HOME/.config/") + QString(keys::kStoreFile)
                                  : folder + QLatin1Char('/') + QString(keys::kStoreFile);
    if (m_refusal.isEmpty())
        m_refusal = refusalFor(m_fileName);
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
    if (!m_scratch && !writeRefusalFor(m_fileName).isEmpty()) {
        static auto *kept = new std::vector<QSettings *>;
        kept->push_back(m_settings.release());
    }
}

bool UserStore::sync(QString *why)
{
    if (!m_scratch) {
        const QString refusal = writeRefusalFor(m_fileName);
        if (!refusal.isEmpty()) {
            if (why)
                *why = refusal;
            return false;
        }
    }
    m_settings->sync();
    noteStamp();
    return true;
}

void UserStore::noteStamp()
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(m_fileName).constData(), &st) == 0 && isLater(st.st_mtim, m_seen))
        m_seen = st.st_mtim;
}

namespace
{

// Who holds a lock file, from the process id its holder wrote into it: outside
// text, so escaped before it reaches anyone's terminal.
QString holderIn(int fd)
{
    char text[24] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? QStringLiteral("process %1").arg(printable(QByteArray(text, n).trimmed()))
                 : QStringLiteral("another process");
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

struct flock wholeFileWriteLock()
{
    struct flock hold {
    };
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    return hold;
}

// Tried often, at random short intervals, so that no writer starves.
void waitABit()
{
    QThread::msleep(QRandomGenerator::global()->bounded(1, 8));
}

} // namespace

QString UserStore::heldTooLong() const
{
    QString holder = QStringLiteral("another process");
    const int writer = ::open(QFile::encodeName(lockFileName()).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat ws {
    };
    struct flock probe = wholeFileWriteLock();
    if (writer >= 0 && ::fstat(writer, &ws) == 0 && S_ISREG(ws.st_mode) &&
        ::fcntl(writer, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        holder = holderIn(writer);
    if (writer >= 0)
        ::close(writer);
    return QStringLiteral("%1 has held it for more than %2 seconds")
        .arg(holder)
        .arg(kLockWaitMs / 1000);
}

// The lock every writer takes first: the folder of the store, which, unlike
// the store, is never replaced while it is held. Qt renames its new file into
// place before its save is done, so with the store's lock alone a writer that
// locked the new file at once would begin its change while the one before
// was still finishing. Returns false only when the folder stayed held past
// the deadline; *fd is -1 where the folder cannot be opened or locked (a
// folder that cannot be read, a file system without such locks), and the
// store's own lock then holds alone.
bool UserStore::lockFolder(int *fd, const QDeadlineTimer &deadline, QString *why) const
{
    *fd = ::open(QFile::encodeName(QFileInfo(m_fileName).absolutePath()).constData(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*fd < 0)
        return true;
    while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            ::close(*fd);
            *fd = -1;
            return true;
        }
        if (deadline.hasExpired()) {
            if (why)
                *why = heldTooLong();
            ::close(*fd);
            *fd = -1;
            return false;
        }
        waitABit();
    }
    return true;
}

// The lock of the store itself, which holds alone where the folder cannot be
// locked: whoever may write the store can open it, so nothing put beside it
// can keep this lock from holding. A lock of the open file, not of the
// process: the kernel lets go of it however its holder ends, and the store
// being opened and closed again inside change leaves it be. Saving replaces
// the file (Qt writes a new one and renames it into place), so whoever locked
// the file that was replaced meanwhile tries anew on the one in place.
// Returns false with *fd -1 where the store cannot be opened for writing at
// all.
bool UserStore::lockStore(int *fd, bool *created, const QDeadlineTimer &deadline,
                          QString *why) const
{
    const QByteArray name = QFile::encodeName(m_fileName);
    struct flock hold = wholeFileWriteLock();
    for (;;) {
        // O_NONBLOCK: whatever was put there meanwhile must not hold us up.
        *created = false;
        *fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (*fd < 0 && errno == ENOENT) {
            // O_EXCL neither follows a link nor opens what another writer
            // made just now.
            *fd = ::open(name.constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
            *created = *fd >= 0;
        }
        if (*fd < 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM || error == EROFS)
                return false; // nothing can be written there: change meets that itself
            if (error == EEXIST && !deadline.hasExpired()) {
                waitABit();
                continue;
            }
            if (why)
                *why = QStringLiteral("it cannot be opened: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(error)));
            *fd = -2;
            return false;
        }
        struct stat mine {
        };
        if (::fstat(*fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
            ::close(*fd);
            *fd = -2;
            if (why)
                *why = kindOf(mine.st_mode) + QStringLiteral(" stands where the file should be");
            return false;
        }
        if (::fcntl(*fd, F_OFD_SETLK, &hold) == 0) {
            struct stat there {
            };
            if (::stat(name.constData(), &there) == 0 && sameFile(there, mine))
                return true; // ours, and still the one in place
        } else if (deadline.hasExpired()) {
            if (why)
                *why = heldTooLong();
            ::close(*fd);
            *fd = -2;
            return false;
        } else {
            waitABit();
        }
        ::close(*fd);
    }
}

// The lock file beside the store, which names its holder for a writer that
// waits in vain. Used where it is a regular file this user may open; anything
// else there (a file of mode 000 or of another user, a pipe, a folder, a link)
// is passed over and left untouched: the store's own lock holds without it.
// Returns false with *fd -1 when it is passed over.
bool UserStore::lockWriterFile(int *fd, const QDeadlineTimer &deadline, QString *why) const
{
    const QByteArray name = QFile::encodeName(lockFileName());
    struct flock hold = wholeFileWriteLock();
    for (;;) {
        *fd = -1;
        struct stat there {
        };
        if (::lstat(name.constData(), &there) == 0 && !S_ISREG(there.st_mode))
            return false;
        *fd = ::open(name.constData(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (*fd < 0)
            return false;
        struct stat mine {
        };
        if (::fstat(*fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
            ::close(*fd);
            *fd = -1;
            return false;
        }
        // The holder removes the file before letting go, so nothing is left
        // beside the store; whoever locked a file that was meanwhile removed
        // tries anew.
        if (::fcntl(*fd, F_OFD_SETLK, &hold) == 0) {
            if (::stat(name.constData(), &there) == 0 && sameFile(there, mine))
                return true;
        } else if (deadline.hasExpired()) {
            if (why)
                *why = QStringLiteral("%1 has held its lock file %2 for more than %3 seconds")
                           .arg(holderIn(*fd), printable(lockFileName()))
                           .arg(kLockWaitMs / 1000);
            ::close(*fd);
            *fd = -2;
            return false;
        } else {
            waitABit();
        }
        ::close(*fd);
    }
}

bool UserStore::exclusive(const std::function<void()> &change, QString *why)
{
    if (m_scratch) { // this run's own file: nobody else writes it
        change();
        return true;
    }
    // Judged again: the user may have put something else there since start-up.
    if (const QString refusal = writeRefusalFor(m_fileName); !refusal.isEmpty()) {
        if (why)
            *why = refusal;
        return false;
    }
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    const QDeadlineTimer deadline(kLockWaitMs);
    int folder = -1;
    if (!lockFolder(&folder, deadline, why))
        return false;
    // Let go of last, once the store is as this change leaves it.
    const auto unlockFolder = qScopeGuard([folder] {
        if (folder >= 0)
            ::close(folder);
    });
    int store = -1;
    bool created = false;
    if (!lockStore(&store, &created, deadline, why)) {
        if (store != -1)
            return false;
        change(); // a store nobody may write: change meets that and says so
        return true;
    }
    int writer = -1;
    if (!lockWriterFile(&writer, deadline, why) && writer != -1) {
        ::close(store);
        return false;
    }
    if (writer >= 0) {
        const QByteArray self = QByteArray::number(qint64(::getpid())) + '\n';
        [[maybe_unused]] const ssize_t n =
            ::pwrite(writer, self.constData(), size_t(self.size()), 0);
    }
    m_seen = restamp(QFile::encodeName(m_fileName), m_seen);
    change();
    noteStamp();
    if (writer >= 0) {
        ::unlink(QFile::encodeName(lockFileName()).constData());
        ::close(writer); // lets go of the lock
    }
    struct stat left {
    };
    if (created && ::fstat(store, &left) == 0 && left.st_size == 0) {
        // Made here and never written (a change that had nothing to save):
        // nothing is left where no file was.
        struct stat there {
        };
        const QByteArray name = QFile::encodeName(m_fileName);
        if (::lstat(name.constData(), &there) == 0 && sameFile(there, left))
            ::unlink(name.constData());
    }
    ::close(store);
    return true;
}
