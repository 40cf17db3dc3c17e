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

// Bytes the driver holds that the UART has not sent; 0 where it cannot tell.
int kernelQueuedBytes(qintptr handle);
// Drops what the driver still holds, so that closing does not wait for it.
void discardKernelOutput(qintptr handle);
// Whether the UART has sent its last bit; true where the driver cannot tell
// (pseudo-terminals, some adapters).
bool transmitterEmpty(qintptr handle);

// Maps the read pair of the time-outs onto the terminal's own read timer.
void applyReadTimeouts(qintptr handle, const COMMTIMEOUTS &timeouts);
