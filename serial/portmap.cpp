// SPDX-License-Identifier: MIT
#include "serial/portmap.h"

#include "serial/portconfig.h"
#include "settings/settingskeys.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

constexpr int kHighestPort = 16;

// Sort rank of a device node: built-in UARTs first, then USB adapters, then ACM.
int familyRank(const QString &name)
{
    if (name.startsWith(QLatin1String("ttyS")))
        return 0;
    if (name.startsWith(QLatin1String("ttyUSB")))
        return 1;
    if (name.startsWith(QLatin1String("ttyACM")))
        return 2;
    return 3;
}

// A ttyS node exists for every possible UART; type 0 means no chip behind it.
bool uartPresent(const QString &name)
{
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(name));
    if (!type.open(QIODevice::ReadOnly))
        return true;
    return type.readAll().trimmed() != "0";
}

QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

} // namespace

QList<SerialDevice> presentSerialDevices()
{
    QList<SerialDevice> devices;
    QHash<QString, QString> byId;
    const QDir idDir(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &link : idDir.entryInfoList(QDir::System | QDir::Files))
        byId.insert(link.canonicalFilePath(), link.absoluteFilePath());

    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString name = info.portName();
        if (name.startsWith(QLatin1String("ttyS")) && !uartPresent(name))
            continue;
        const QString path = info.systemLocation();
        devices.append({path, byId.value(canonical(path)), info.description(),
                        info.manufacturer(), info.serialNumber()});
    }
    QCollator numeric;
    numeric.setNumericMode(true);
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const SerialDevice &a, const SerialDevice &b) {
                         const QString na = QFileInfo(a.path).fileName();
                         const QString nb = QFileInfo(b.path).fileName();
                         const int ra = familyRank(na), rb = familyRank(nb);
                         return ra != rb ? ra < rb : numeric.compare(na, nb) < 0;
                     });
    return devices;
}

PortMap::PortMap(QSettings &store, DeviceLister lister)
    : m_store(store), m_lister(std::move(lister))
{
}

QString PortMap::devicePath(int n) const
{
    if (n < 1)
        return {};
    // The user may have edited the file since we last looked.
    m_store.sync();
    return entry(n);
}

QString PortMap::entry(int n) const
{
    return m_store.value(QString(keys::kPortsGroup) + QLatin1Char('/') + comPortName(n)).toString();
}

void PortMap::assignNewDevices()
{
    m_present = m_lister();
    m_store.sync();
    QHash<int, QString> entries;
    for (int n = 1; n <= kHighestPort; ++n) {
        const QString path = entry(n);
        if (!path.isEmpty())
            entries.insert(n, canonical(path));
    }
    // Entries beyond 16 are the user's own: honour them as they stand.
    m_store.beginGroup(keys::kPortsGroup);
    const QStringList allKeys = m_store.childKeys();
    for (const QString &key : allKeys) {
        const int n = key.mid(3).toInt();
        if (n > kHighestPort)
            entries.insert(n, canonical(m_store.value(key).toString()));
    }
    bool changed = false;
    for (const SerialDevice &device : std::as_const(m_present)) {
        const QString target = canonical(device.path);
        if (std::find(entries.cbegin(), entries.cend(), target) != entries.cend())
            continue;
        int free = 1;
        while (free <= kHighestPort && entries.contains(free))
            ++free;
        if (free > kHighestPort)
            break;
        const QString path = device.stablePath.isEmpty() ? device.path : device.stablePath;
        m_store.setValue(comPortName(free), path);
        entries.insert(free, target);
        changed = true;
    }
    m_store.endGroup();
    if (changed)
        m_store.sync();
}

SerialDevice PortMap::deviceFor(int n) const
{
    const QString path = devicePath(n);
    if (path.isEmpty())
        return {};
    const QString target = canonical(path);
    for (const SerialDevice &device : m_present) {
        if (canonical(device.path) == target)
            return device;
    }
    return SerialDevice{path, {}, {}, {}, {}};
}
