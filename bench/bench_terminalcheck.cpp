// SPDX-License-Identifier: MIT
// What telling a session's terminal from a free port costs with many
// processes on the machine: the first look at a free pty (every process
// listed), a later one, the first look at a pty that is a session's
// controlling terminal, and 20 checks of it, as the lost-port watch makes over
// 20 s. CPU time of the looking thread, the kernel's share included. Usage:
// bench_terminalcheck [processes] [--leaders] (--leaders: each extra process
// leads a session of its own, the worst case).
#include "serial/device.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace
{

double cpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A fresh pty; returns the master, the slave's path in *slave.
int openPty(QString *slave)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return -1;
    *slave = QString::fromLocal8Bit(::ptsname(master));
    return master;
}

template <typename F> double cpuOf(int times, F f)
{
    const double start = cpuSeconds();
    for (int i = 0; i < times; ++i)
        f();
    return cpuSeconds() - start;
}

// In a thread of its own: nothing learnt by earlier looks.
template <typename F> double firstCpuOf(F f)
{
    double spent = 0;
    std::thread([&] { spent = cpuOf(1, f); }).join();
    return spent;
}

} // namespace

int main(int argc, char **argv)
{
    const int extra = argc > 1 ? std::atoi(argv[1]) : 5000;
    const bool leaders = argc > 2 && std::strcmp(argv[2], "--leaders") == 0;

    std::vector<pid_t> children;
    for (int i = 0; i < extra; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (leaders)
                ::setsid();
            for (;;)
                ::pause();
        }
        if (pid < 0) {
            std::perror("fork");
            break;
        }
        children.push_back(pid);
    }

    QString freePty, ownedPty;
    const int freeMaster = openPty(&freePty);
    const int ownedMaster = openPty(&ownedPty);
    if (freeMaster < 0 || ownedMaster < 0) {
        std::perror("posix_openpt");
        return 1;
    }
    // A session on the second pty, as a shell in a terminal window.
    const pid_t session = ::fork();
    if (session == 0) {
        ::setsid();
        const int fd = ::open(ownedPty.toLocal8Bit().constData(), O_RDWR);
        ::ioctl(fd, TIOCSCTTY, 0);
        for (;;)
            ::pause();
    }
    children.push_back(session);
    while (!inUseAsTerminal(ownedPty))
        ::usleep(1000);

    bool wrong = false;
    const double freeFirst = firstCpuOf([&] { wrong |= inUseAsTerminal(freePty); });
    inUseAsTerminal(freePty);
    const double freeLater = cpuOf(20, [&] { wrong |= inUseAsTerminal(freePty); }) / 20;
    const double ownedFirst = firstCpuOf([&] { wrong |= !inUseAsTerminal(ownedPty); });
    const double watch =
        cpuOf(20, [&] { wrong |= checkDevice(ownedPty, nullptr) == CommError::None; });

    std::printf("extra processes: %zu%s\n", children.size() - 1,
                leaders ? " (each a session leader)" : "");
    std::printf("first look at a free pty:           %8.3f ms CPU\n", freeFirst * 1e3);
    std::printf("later look at a free pty:           %8.3f ms CPU\n", freeLater * 1e3);
    std::printf("first look at a session's terminal: %8.3f ms CPU\n", ownedFirst * 1e3);
    std::printf("20 checks of that terminal (20 s of lost-port watch): %8.3f ms CPU\n",
                watch * 1e3);

    for (const pid_t pid : children)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    ::close(freeMaster);
    ::close(ownedMaster);
    if (wrong) {
        std::fprintf(stderr, "a terminal was judged wrongly\n");
        return 1;
    }
    return 0;
}
