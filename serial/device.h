// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "serial/timeouts.h"

#include <QString>

// What the port layer asks of the operating system beyond what QSerialPort
// offers: is a node a port at all, and what is still in the kernel's queue.

// Whether path is a terminal device this user may open: CommError::None, or
// why not (for NoPermission, *denied names the device and its group). Opens
// nothing that is not a character device, and writes nothing.
CommError checkDevice(const QString &path, DeniedDevice *denied);

// Why the terminal device at path is no serial line ("the system console, not
// a serial line": the console aliases, the virtual consoles, /dev/tty, ptmx);
// empty for any other node. Opens nothing.
QString notASerialLine(const QString &path);

// Whether some process has the terminal at path as its controlling terminal
// (a shell in a terminal window, a login on a serial console): such a
// terminal is somebody's session, never a free port.
bool inUseAsTerminal(const QString &path);

// Whether path is a link whose maker is gone: a link with a lock file beside
// it (<link>.lock, as the virtual board keeps one) that nobody holds. Its
// target may meanwhile belong to another program.
bool abandonedLink(const QString &path);

// Whether the terminal behind handle hung up or failed: an adapter pulled
// out, the far end of a pseudo-terminal gone. The port is opened write-only,
// so input nobody reads is dropped here, or a watch on the descriptor would
// keep firing for it.
bool lineGone(qintptr handle);

// Bytes the driver holds that the UART has not sent; 0 where it cannot tell.
int kernelQueuedBytes(qintptr handle);
// Drops what the driver still holds, so that closing does not wait for it.
void discardKernelOutput(qintptr handle);
// Whether the UART has sent its last bit; true where the driver cannot tell
// (pseudo-terminals, some adapters).
bool transmitterEmpty(qintptr handle);

// Maps the read pair of the time-outs onto the terminal's own read timer.
void applyReadTimeouts(qintptr handle, const COMMTIMEOUTS &timeouts);
