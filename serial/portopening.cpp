// SPDX-License-Identifier: MIT
#include "serial/portopening.h"

#include "serial/device.h"

CommError openDevice(QSerialPort &port, const QString &path, qint32 bitRate, int32_t Handshaking,
                     DeniedDevice *denied)
{
    if (const CommError refused = checkDevice(path, denied); refused != CommError::None)
        return refused;
    // The rate is judged after the device: BadSettings says the port is there.
    if (bitRate <= 0)
        return CommError::BadSettings;
    port.setPortName(path);
    port.setBaudRate(bitRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(Handshaking == 1   ? QSerialPort::SoftwareControl
                        : Handshaking >= 2 ? QSerialPort::HardwareControl
                                           : QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::WriteOnly)) {
        const CommError why = openErrorFor(port.error());
        port.clearError();
        return why;
    }
    return CommError::None;
}

CommError openErrorFor(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::PermissionError:
        // The device is writable by this user (checked before), so a refusal
        // here is another program's lock or exclusive open.
        return CommError::PortAlreadyOpen;
    case QSerialPort::UnsupportedOperationError:
        return CommError::BadSettings;
    default: // no such node, or a ttyS node without a UART behind it
        return CommError::InvalidPort;
    }
}
