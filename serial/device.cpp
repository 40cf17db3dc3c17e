// SPDX-License-Identifier: MIT
#include "serial/device.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <vector>

#ifndef Q_OS_WIN
#include <asm/termbits.h> // TIOCOUTQ and termios2 without pulling in termios.h twice
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

CommError checkDevice(const QString &, DeniedDevice *)
{
    return CommError::None;
}
QString notASerialLine(const QString &)
{
    return {};
}
bool inUseAsTerminal(const QString &)
{
    return false;
}
bool abandonedLink(const QString &)
{
    return false;
}
bool lineGone(qintptr)
{
    return false;
}
int kernelQueuedBytes(qintptr)
{
    return 0;
}
void discardKernelOutput(qintptr) {}
bool transmitterEmpty(qintptr)
{
    return true;
}

void applyReadTimeouts(qintptr handle, const COMMTIMEOUTS &timeouts)
{
    // The driver's write time-outs stay 0: a write it cut short would drop the
    // tail of Qt's chunk and could split a command.
    COMMTIMEOUTS native = timeouts;
    native.WriteTotalTimeoutMultiplier = 0;
    native.WriteTotalTimeoutConstant = 0;
    ::SetCommTimeouts(reinterpret_cast<HANDLE>(handle), &native);
}

#else

namespace
{

// Terminals that are no serial lines, told by their device numbers alone:
// names can be anything (a link, a node made elsewhere), numbers cannot.
// Opening any of them would be harm enough: the console aliases are whatever
// screen or line the system's messages go to, whose device numbers never
// match a controlling terminal the session check could compare.
QString notASerialLine(const struct stat &st)
{
    if (!S_ISCHR(st.st_mode))
        return {};
    constexpr unsigned kVtMajor = 4, kLastVt = 63, kTtyMajor = 5;
    constexpr unsigned kCurrentTty = 0, kConsole = 1, kPtmx = 2;
    const unsigned ma = major(st.st_rdev), mi = minor(st.st_rdev);
    if (ma == kTtyMajor && mi == kCurrentTty)
        return QStringLiteral("the terminal of whoever runs the program");
    if (ma == kTtyMajor && mi == kConsole)
        return QStringLiteral("the system console");
    if (ma == kTtyMajor && mi == kPtmx)
        return QStringLiteral("the pseudo-terminal multiplexer");
    if (ma == kVtMajor && mi == 0)
        return QStringLiteral("the active virtual console");
    if (ma == kVtMajor && mi <= kLastVt)
        return QStringLiteral("a virtual console");
    return {};
}

} // namespace

QString notASerialLine(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const QString what = notASerialLine(st);
    return what.isEmpty() ? QString() : what + QStringLiteral(", not a serial line");
}

CommError checkDevice(const QString &path, DeniedDevice *denied)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    // A regular file, a folder or a missing node is no port: never open it.
    if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return CommError::InvalidPort;
    if (!notASerialLine(st).isEmpty())
        return CommError::InvalidPort;
    const int fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            const group *g = ::getgrgid(st.st_gid);
            if (denied)
                *denied = {path,
                           g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid)};
            return CommError::NoPermission;
        }
        if (errno == EBUSY)
            return CommError::PortAlreadyOpen; // held with TIOCEXCL
        return CommError::InvalidPort;
    }
    // /dev/null and friends are character devices too, but not terminals.
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    if (!terminal)
        return CommError::InvalidPort;
    // Opening it would put someone's shell or login into raw mode and type
    // servo bytes at it.
    return inUseAsTerminal(path) ? CommError::PortAlreadyOpen : CommError::None;
}

namespace
{

// Field 7 of /proc/<pid>/stat: the process's controlling terminal, in the
// kernel's encoding of a device number; 0 for none or when unreadable.
qulonglong controllingTerminalOf(pid_t pid)
{
    char name[48];
    std::snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char line[1024];
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    line[n] = '\0';
    // The command's name is in parentheses and may hold anything, spaces
    // and ')' included: the fields after it are counted from its last ')'.
    const char *field = std::strrchr(line, ')');
    // state ppid pgrp session tty_nr
    for (int skip = 0; skip < 5 && field; ++skip)
        field = std::strchr(field + 1, ' ');
    return field ? std::strtoull(field + 1, nullptr, 10) : 0;
}

// Whether pid can have a controlling terminal: a session leader, or a member
// of a session whose leader lies outside our view of the processes (another
// PID namespace: getsid() answers 0), which must be asked itself.
bool mayHaveTerminal(pid_t pid)
{
    const pid_t session = ::getsid(pid);
    return session == pid || session == 0;
}

// The last process ID the kernel gave out, from /proc/loadavg; -1 if unknown.
long lastPidGivenOut()
{
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char *last = std::strrchr(text, ' ');
    return last ? std::strtol(last + 1, nullptr, 10) : -1;
}

// The processes that may have a controlling terminal. Listing /proc costs
// about 2 us a process (the kernel builds an entry for each), so a list is
// kept: later calls add only the processes made since (the IDs given out
// after the last one seen), and the list is made afresh every few seconds,
// for an old process that has since started a session of its own.
class Candidates
{
public:
    const std::vector<pid_t> &now()
    {
        const long last = lastPidGivenOut();
        const auto age = std::chrono::steady_clock::now() - m_listed;
        if (last < 0 || m_last < 0 || age > std::chrono::seconds(5) || !addSince(last))
            list(last);
        return m_pids;
    }

private:
    void list(long last)
    {
        m_pids.clear();
        m_listed = std::chrono::steady_clock::now();
        m_last = last; // before listing: a process made meanwhile is asked again next time
        DIR *proc = ::opendir("/proc");
        if (!proc)
            return;
        while (const dirent *entry = ::readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            const pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
            if (mayHaveTerminal(pid))
                m_pids.push_back(pid);
        }
        ::closedir(proc);
    }

    // False when too many were made since to be worth it (or the IDs wrapped
    // past where we were).
    bool addSince(long last)
    {
        constexpr long kMostToAsk = 2000;
        const long made = last - m_last;
        if (made < 0 || made > kMostToAsk)
            return false;
        m_pids.erase(std::remove_if(m_pids.begin(), m_pids.end(),
                                    [](pid_t pid) { return !mayHaveTerminal(pid); }),
                     m_pids.end());
        for (long pid = m_last + 1; pid <= last; ++pid) {
            if (mayHaveTerminal(pid_t(pid)))
                m_pids.push_back(pid_t(pid));
        }
        m_last = last;
        return true;
    }

    std::vector<pid_t> m_pids;
    long m_last = -1;
    std::chrono::steady_clock::time_point m_listed;
};

} // namespace

// The kernel gives no way to ask a terminal's session from outside it (its
// TIOCGSID answers only the session that owns it), so ask the processes
// instead. Only a session leader can have a controlling terminal (when it
// ends, the kernel takes the terminal from its whole session), and a
// process's session is one system call away, no file to open and format:
// only the leaders' stat lines are read. This runs at every open, and every
// second while a lost port is watched; the owner found last is asked first,
// so a terminal that stays someone's costs one read per look.
bool inUseAsTerminal(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned ma = major(st.st_rdev), mi = minor(st.st_rdev);
    const qulonglong wanted = (mi & 0xffu) | (ma << 8) | (qulonglong(mi & ~0xffu) << 12);
    if (wanted == 0)
        return false;
    thread_local pid_t lastOwner = 0;
    thread_local qulonglong lastWanted = 0;
    if (lastWanted == wanted && lastOwner > 0 && controllingTerminalOf(lastOwner) == wanted)
        return true;
    thread_local Candidates candidates;
    for (const pid_t pid : candidates.now()) {
        if (controllingTerminalOf(pid) == wanted) {
            lastOwner = pid;
            lastWanted = wanted;
            return true;
        }
    }
    return false;
}

bool abandonedLink(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    const QByteArray lockPath = native + ".lock";
    const int lock =
        ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (lock < 0)
        return false; // no lock: a link of the user's own, judged by where it leads
    struct stat ls {
    };
    bool abandoned = false;
    if (::fstat(lock, &ls) == 0 && S_ISREG(ls.st_mode)) {
        // Only asks: taking the lock, even for a moment, could turn away a
        // board starting under that name right then.
        struct flock probe {
        };
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        abandoned = ::fcntl(lock, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
    }
    ::close(lock);
    return abandoned;
}

bool lineGone(qintptr handle)
{
    pollfd line{int(handle), POLLIN, 0};
    if (::poll(&line, 1, 0) != 1)
        return false;
    // A USB adapter's driver hangs its terminals up as it goes (POLLHUP), and
    // reports errors after; a pty's slave hangs up when its master closes.
    if ((line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    if ((line.revents & POLLIN) != 0 && ::ioctl(int(handle), TCFLSH, TCIFLUSH) != 0)
        return errno == EIO || errno == ENODEV;
    return false;
}

int kernelQueuedBytes(qintptr handle)
{
    int pending = 0;
    return ::ioctl(int(handle), TIOCOUTQ, &pending) == 0 ? pending : 0;
}

void discardKernelOutput(qintptr handle)
{
    ::ioctl(int(handle), TCFLSH, TCOFLUSH);
}

bool transmitterEmpty(qintptr handle)
{
    unsigned int lineStatus = 0;
    if (::ioctl(int(handle), TIOCSERGETLSR, &lineStatus) != 0)
        return true;
    return (lineStatus & TIOCSER_TEMT) != 0;
}

// With an interval time-out, VMIN 1 and VTIME the interval (a read ends when
// the line goes quiet that long after a byte); without one, VMIN 0 and VTIME
// the total constant. VTIME counts tenths of a second, so both round up.
void applyReadTimeouts(qintptr handle, const COMMTIMEOUTS &timeouts)
{
    struct termios2 tio {
    };
    if (::ioctl(int(handle), TCGETS2, &tio) != 0)
        return;
    const auto tenths = [](uint32_t ms) {
        return static_cast<cc_t>(std::min<uint32_t>((ms + 99) / 100, 255));
    };
    if (timeouts.ReadIntervalTimeout > 0) {
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = tenths(timeouts.ReadIntervalTimeout);
    } else {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = tenths(timeouts.ReadTotalTimeoutConstant);
    }
    ::ioctl(int(handle), TCSETS2, &tio);
}

#endif
