// SPDX-License-Identifier: MIT
#include "board/boardlink.h"

#include "board/linesettings.h"
#include "serial/comport.h"
#include "serial/portmap.h"
#include "settings/settingskeys.h"
#include "settings/userstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board
{
namespace
{
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A link the board made in an earlier run: it leads to a pty slave.
bool isBoardLink(const QString &path)
{
    const QString target = QFile::symLinkTarget(path);
    return target.startsWith(QLatin1String("/dev/pts/"));
}

QString whatIsThere(const QString &path, const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("a file");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a link to %1").arg(QFile::symLinkTarget(path));
    return QStringLiteral("something else");
}

// A folder of ours that nobody else may enter: links in it are trusted.
bool privateFolder(const QString &path, QString *why)
{
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot make the folder %1: %2").arg(path, errnoText());
        return false;
    }
    struct stat st {
    };
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder; move it away").arg(path);
        return false;
    }
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        *why =
            QStringLiteral("%1 is not a private folder of yours (mode 0700); remove it").arg(path);
        return false;
    }
    return true;
}

// What the board has made so far, for a signal before its event loop: the
// handler removes it and ends the board at once, even while it waits for the
// settings file. Each path is complete before its flag is set.
struct Made {
    char lock[4096];
    char link[4096];
    char target[256];
    volatile sig_atomic_t hasLock;
    volatile sig_atomic_t hasLink;
};
Made g_made{};

void endAtOnce(int signo)
{
    const int saved = errno;
    if (g_made.hasLink) {
        char leads[sizeof g_made.target];
        const ssize_t n = ::readlink(g_made.link, leads, sizeof leads - 1);
        if (n > 0) {
            leads[n] = '\0';
            if (std::strcmp(leads, g_made.target) == 0)
                ::unlink(g_made.link);
        }
    }
    if (g_made.hasLock)
        ::unlink(g_made.lock);
    errno = saved;
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

bool copyPath(char *to, size_t size, const QByteArray &path)
{
    if (size_t(path.size()) >= size)
        return false;
    std::memcpy(to, path.constData(), size_t(path.size()) + 1);
    return true;
}

} // namespace

void BoardLink::endAtOnceOnSignals()
{
    struct sigaction action {
    };
    action.sa_handler = endAtOnce;
    sigemptyset(&action.sa_mask);
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&action.sa_mask, signo);
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
}

QString BoardLink::folder(QString *why)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString path = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                             ? runtime + QLatin1String("/quorvane")
                             : QDir::tempPath() + QStringLiteral("/quorvane-%1").arg(::getuid());
    return privateFolder(path, why) ? path : QString();
}

std::unique_ptr<BoardLink> BoardLink::open(const QString &name, QString *why)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
        *why = QStringLiteral("the link name \"%1\" must be a plain file name").arg(name);
        return nullptr;
    }
    const QString dir = folder(why);
    if (dir.isEmpty())
        return nullptr;

    std::unique_ptr<BoardLink> link(new BoardLink);
    link->m_link = dir + QLatin1Char('/') + name;
    // One board per link name: the lock tells a live board from a dead one's
    // leftover link.
    if (!link->takeLock(link->m_link + QLatin1String(".lock"), why)) {
        if (why->isEmpty())
            *why = QStringLiteral("a board is already running as \"%1\"; start another one "
                                  "with --link and a new name")
                       .arg(name);
        return nullptr;
    }

    link->m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    const char *slave = nullptr;
    if (link->m_master < 0 || ::grantpt(link->m_master) != 0 || ::unlockpt(link->m_master) != 0 ||
        !(slave = ::ptsname(link->m_master))) {
        *why = QStringLiteral("cannot make a pseudo-terminal: %1").arg(errnoText());
        return nullptr;
    }
    link->m_target = QString::fromLocal8Bit(slave);
    // The board holds the slave itself: a master whose slave nobody holds
    // reports a hang-up, and the sender's settings would not outlive its close.
    // It sets no rate, so that a rate on the line is one a program set.
    link->m_slave = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (link->m_slave < 0 || !setBoardLine(link->m_slave, 0)) {
        *why = QStringLiteral("cannot set up %1: %2").arg(link->m_target, errnoText());
        return nullptr;
    }
    if (!link->makeLink(why) || !link->enterInMap(why))
        return nullptr;
    return link;
}

bool BoardLink::takeLock(const QString &path, QString *why)
{
    // The board that held the lock removes the file as it ends: a lock taken
    // on a file that is no longer at its path guards nothing, so look again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd =
            ::open(native(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            *why = QStringLiteral("cannot open %1: %2").arg(path, errnoText());
            return false;
        }
        // An open-file-description lock: the program can ask whether it is
        // held without taking it (F_OFD_GETLK), and it goes with the board
        // however the board ends.
        struct flock hold {
        };
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &hold) != 0) {
            ::close(fd);
            return false; // held: another board runs
        }
        struct stat held {
        }, there{};
        if (::fstat(fd, &held) == 0 && ::lstat(native(path).constData(), &there) == 0 &&
            held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
            m_lock = fd;
            m_lockPath = path;
            g_made.hasLock = copyPath(g_made.lock, sizeof g_made.lock, native(path));
            return true;
        }
        ::close(fd);
    }
    *why = QStringLiteral("cannot hold %1: it keeps being replaced").arg(path);
    return false;
}

bool BoardLink::makeLink(QString *why)
{
    struct stat st {
    };
    if (::lstat(native(m_link).constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode) || !isBoardLink(m_link)) {
            *why = QStringLiteral("%1 is %2, not a board's link; move it away or start the "
                                  "board with --link and another name")
                       .arg(m_link, whatIsThere(m_link, st));
            return false;
        }
        // Left by a board that did not end cleanly (we hold the name's lock).
        ::unlink(native(m_link).constData());
    }
    if (::symlink(native(m_target).constData(), native(m_link).constData()) != 0) {
        *why = QStringLiteral("cannot make the link %1: %2").arg(m_link, errnoText());
        return false;
    }
    m_linked = true;
    g_made.hasLink = copyPath(g_made.link, sizeof g_made.link, native(m_link)) &&
                     copyPath(g_made.target, sizeof g_made.target, native(m_target));
    return true;
}

bool BoardLink::enterInMap(QString *why)
{
    UserStore user;
    m_store = user.fileName();
    // A store the program would leave alone the board leaves alone too: its
    // number would be lost, and the program could not find the board.
    if (!user.refusal().isEmpty()) {
        *why = QStringLiteral("cannot use %1: %2").arg(m_store, user.refusal());
        return false;
    }
    QSettings *store = &user.settings();
    const SerialDevice device{m_link, {}, {}, {}, {}};
    // Only the board's own link: numbering the machine's devices is the
    // program's business.
    PortMap map(*store, QString(keys::kPortsGroup),
                [&device] { return QList<SerialDevice>{device}; },
                {[&user](QString *reason) { return user.sync(reason); },
                 [&user](const std::function<void()> &change, QString *reason) {
                     return user.exclusive(change, reason);
                 }});
    QString reason;
    if (!map.assignNewDevices(&reason)) {
        *why =
            QStringLiteral("cannot enter the board in the port map in %1: %2").arg(m_store, reason);
        return false;
    }
    if (store->status() != QSettings::NoError) {
        *why = QStringLiteral("cannot write the port map in %1").arg(m_store);
        return false;
    }
    m_number = map.numberFor(device);
    if (m_number == 0) {
        *why = QStringLiteral("no COM number from %1 to %2 is free in the [%3] section of %4; "
                              "free one")
                   .arg(QString::number(com::kFirstPort), QString::number(com::kLastPort),
                        QString(keys::kPortsGroup), m_store);
        return false;
    }
    return true;
}

BoardLink::~BoardLink()
{
    g_made.hasLink = g_made.hasLock = 0;
    // Only the link this board made, and only while it still leads to our pty.
    if (m_linked && QFile::symLinkTarget(m_link) == m_target)
        ::unlink(native(m_link).constData());
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    // Removed while still held, so no board can take a lock on a file that
    // is going.
    if (m_lock >= 0) {
        ::unlink(native(m_lockPath).constData());
        ::close(m_lock);
    }
}

} // namespace board
