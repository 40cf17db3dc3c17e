// SPDX-License-Identifier: MIT
#include "serial/device.h"

#include <QFile>

#include <algorithm>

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

CommError checkDevice(const QString &path, DeniedDevice *denied)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    // A regular file, a folder or a missing node is no port: never open it.
    if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return CommError::InvalidPort;
    // Terminals, but no ports: /dev/tty is whoever runs us (raw mode and binary
    // bytes on the user's own terminal), and opening /dev/ptmx or /dev/pts/ptmx
    // makes a fresh pseudo-terminal nobody reads.
    constexpr unsigned kTtyMajor = 5, kCurrentTty = 0, kPtmx = 2;
    if (major(st.st_rdev) == kTtyMajor &&
        (minor(st.st_rdev) == kCurrentTty || minor(st.st_rdev) == kPtmx))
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

// The kernel gives no way to ask a terminal's session from outside it (its
// TIOCGSID answers only the session that owns it), so ask the processes
// instead: field 7 of /proc/<pid>/stat is each one's controlling terminal.
bool inUseAsTerminal(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // The kernel's encoding of a device number in that field.
    const unsigned ma = major(st.st_rdev), mi = minor(st.st_rdev);
    const qulonglong wanted = (mi & 0xffu) | (ma << 8) | (qulonglong(mi & ~0xffu) << 12);
    if (wanted == 0)
        return false;
    // Plain system calls: this runs at every open and every second while a
    // lost port is watched, over every process of the machine.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool used = false;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char name[sizeof "/proc//stat" + sizeof entry->d_name];
        std::snprintf(name, sizeof name, "/proc/%s/stat", entry->d_name);
        const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char line[1024];
        const ssize_t n = ::read(fd, line, sizeof line - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        line[n] = '\0';
        // The command's name is in parentheses and may hold anything, spaces
        // and ')' included: the fields after it are counted from its last ')'.
        const char *field = std::strrchr(line, ')');
        if (!field)
            continue;
        // state ppid pgrp session tty_nr
        for (int skip = 0; skip < 5 && field; ++skip)
            field = std::strchr(field + 1, ' ');
        if (field && std::strtoull(field + 1, nullptr, 10) == wanted) {
            used = true;
            break;
        }
    }
    ::closedir(proc);
    return used;
}

bool abandonedLink(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    const QByteArray lockPath = native + ".lock";
    const int lock = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
