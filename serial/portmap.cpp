// SPDX-License-Identifier: MIT
#include "serial/portmap.h"

#include "serial/comport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <tuple>

namespace
{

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

// Whether a map entry names this device, by its node, its stable link, or a
// link of the user's own that leads to it.
bool names(const SerialDevice &device, const QString &entry)
{
    return entry == device.path || (!device.stablePath.isEmpty() && entry == device.stablePath) ||
           canonical(entry) == canonical(device.path);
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
        devices.append({path, byId.value(canonical(path)), info.description(), info.manufacturer(),
                        info.serialNumber()});
    }
    return sortSerialDevices(devices);
}

QList<SerialDevice> sortSerialDevices(QList<SerialDevice> devices)
{
    // ttyS2 before ttyS10: family, then the name's stem, then its number.
    const auto key = [](const SerialDevice &d) {
        const QString name = QFileInfo(d.path).fileName();
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::make_tuple(familyRank(name), name.left(digits), name.mid(digits).toLongLong());
    };
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const SerialDevice &a, const SerialDevice &b) { return key(a) < key(b); });
    return devices;
}

PortMap::PortMap(QSettings &store, const QString &group, DeviceLister lister, StoreAccess access)
    : m_store(store), m_group(group), m_lister(std::move(lister)), m_access(std::move(access))
{
}

QString PortMap::key(int n) const
{
    return m_group + QLatin1Char('/') + com::portName(n);
}

bool PortMap::sync(QString *why) const
{
    if (m_access.sync)
        return m_access.sync(why);
    m_store.sync();
    return true;
}

QString PortMap::devicePath(int n) const
{
    if (n < 1)
        return {};
    // The user may have edited the file since we last looked.
    sync();
    return entry(n);
}

QString PortMap::entry(int n) const
{
    return m_store.value(key(n)).toString();
}

bool PortMap::assignNewDevices(QString *why)
{
    m_present = m_lister();
    bool done = false;
    const auto assign = [&] {
        // Nothing is numbered from a file left alone: an entry that could
        // not be written would be lost, and its number given out again.
        if (!sync(why))
            return;
        QHash<int, QString> entries;
        for (int n = com::kFirstPort; n <= com::kLastPort; ++n) {
            const QString path = entry(n);
            if (!path.isEmpty())
                entries.insert(n, path);
        }
        // Entries beyond 16 are the user's own: honour them as they stand.
        m_store.beginGroup(m_group);
        const QStringList allKeys = m_store.childKeys();
        for (const QString &key : allKeys) {
            const int n = com::portNumber(key);
            if (n > com::kLastPort)
                entries.insert(n, m_store.value(key).toString());
        }
        bool changed = false;
        for (const SerialDevice &device : std::as_const(m_present)) {
            if (std::any_of(entries.cbegin(), entries.cend(),
                            [&](const QString &path) { return names(device, path); }))
                continue;
            int free = com::kFirstPort;
            while (free <= com::kLastPort && entries.contains(free))
                ++free;
            if (free > com::kLastPort)
                break;
            const QString path = device.stablePath.isEmpty() ? device.path : device.stablePath;
            m_store.setValue(com::portName(free), path);
            entries.insert(free, path);
            changed = true;
        }
        m_store.endGroup();
        done = !changed || sync(why);
    };
    if (!m_access.exclusive) {
        assign();
        return done;
    }
    return m_access.exclusive(assign, why) && done;
}

SerialDevice PortMap::deviceFor(int n) const
{
    const QString path = devicePath(n);
    if (path.isEmpty())
        return {};
    for (const SerialDevice &device : m_present) {
        if (names(device, path))
            return device;
    }
    return SerialDevice{path, {}, {}, {}, {}};
}

int PortMap::numberFor(const SerialDevice &device) const
{
    sync();
    m_store.beginGroup(m_group);
    const QStringList allKeys = m_store.childKeys();
    m_store.endGroup();
    int found = 0;
    for (const QString &key : allKeys) {
        const int n = com::portNumber(key);
        if (n < 1 || key != com::portName(n) || (found != 0 && n > found))
            continue;
        if (names(device, entry(n)))
            found = n;
    }
    return found;
}
