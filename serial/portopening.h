// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"

#include <QSerialPort>
#include <QString>

// Opens the device write-only, 8N1 at the given rate, and says why when it
// cannot: CommError::None when it is open.
CommError openDevice(QSerialPort &port, const QString &path, qint32 bitRate, int32_t Handshaking,
                     DeniedDevice *denied);

// What a refused QSerialPort::open() means, the device having passed checkDevice.
CommError openErrorFor(QSerialPort::SerialPortError error);
