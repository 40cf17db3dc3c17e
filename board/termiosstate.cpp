// SPDX-License-Identifier: MIT
#include "board/termiosstate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<TermiosState> readTermiosState(int fd)
{
    struct termios2 tio {
    };
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return std::nullopt;
    TermiosState s;
    s.bitRate = tio.c_ospeed; // the kernel fills it for standard rates too
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD;
        if (tio.c_cflag & CMSPAR)
            s.parity = odd ? 'M' : 'S';
        else
            s.parity = odd ? 'O' : 'E';
    }
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    s.rtsCts = tio.c_cflag & CRTSCTS;
    s.xonXoff = tio.c_iflag & (IXON | IXOFF);
    s.outputProcessing = tio.c_oflag & OPOST;
    s.vmin = tio.c_cc[VMIN];
    s.vtime = tio.c_cc[VTIME];
    return s;
}
