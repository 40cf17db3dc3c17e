// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QSettings>
#include <QString>

#include <functional>

// A serial device the machine has right now.
struct SerialDevice {
    QString path;       // the device node, /dev/ttyUSB0
    QString stablePath; // its /dev/serial/by-id/ link, if udev made one
    QString description;
    QString manufacturer;
    QString serialNumber;
};

using DeviceLister = std::function<QList<SerialDevice>()>;

// The serial devices present on this machine: UARTs with hardware behind them,
// then USB adapters, then ACM modems, then anything else, each in numeric order.
QList<SerialDevice> presentSerialDevices();
QList<SerialDevice> sortSerialDevices(QList<SerialDevice> devices);

// "COM" n means nothing on Linux. A section of the store maps numbers to
// device paths (COM3=/dev/ttyUSB0), so that an adapter keeps its number across
// replugging and restarts, as it would on Windows.
class PortMap
{
public:
    // group: the store's section for the map.
    PortMap(QSettings &store, const QString &group, DeviceLister lister);

    // The store key of port n's entry: the section, then "COM" n.
    QString key(int n) const;

    // The device path entered for port n; empty when n names no port.
    QString devicePath(int n) const;
    // Gives every present device that no entry names yet the lowest free number
    // from 1 to 16, and writes the new entries back.
    void assignNewDevices();
    // The present device behind port n, if any.
    SerialDevice deviceFor(int n) const;
    // The lowest number whose entry names the device (by its path, its stable
    // link, or where the entry leads); 0 when none does.
    int numberFor(const SerialDevice &device) const;

private:
    QString entry(int n) const;

    QSettings &m_store;
    const QString m_group;
    DeviceLister m_lister;
    QList<SerialDevice> m_present;
};
