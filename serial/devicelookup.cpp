// SPDX-License-Identifier: MIT
#include "serial/devicelookup.h"

#include "serial/comport.h"
#include "serial/device.h"

#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace
{

// What a virtual board's link says of itself: it leads to a pseudo-terminal
// and has the board's lock file beside it. Empty for anything else.
QString boardText(const QString &path)
{
    const QFileInfo link(path);
    const QString target = link.symLinkTarget();
    if (!link.isSymLink() || !target.startsWith(QLatin1String("/dev/pts/")) ||
        !QFileInfo::exists(path + QLatin1String(".lock")))
        return {};
    if (abandonedLink(path))
        return QStringLiteral("virtual board, not running");
    return QStringLiteral("virtual board (quorvane-board) on %1").arg(target);
}

} // namespace

DeviceLookup::DeviceLookup(PortMap *map, QObject *parent) : QObject(parent), m_map(map) {}

void DeviceLookup::refreshPortNames()
{
    // Start-up opens the saved port and then lists the ports: on a first run
    // the lookup has just scanned for devices, and the list takes that scan.
    if (std::exchange(m_scanJustMade, false))
        return;
    m_mapRefreshed = true;
    if (m_map)
        m_map->assignNewDevices();
}

QStringList DeviceLookup::describePort(int16_t n) const
{
    if (!m_map)
        return {};
    const SerialDevice device = m_map->deviceFor(n);
    QStringList lines;
    for (const QString &field :
         {device.path, device.description, device.manufacturer, device.serialNumber}) {
        if (!field.isEmpty())
            lines << field;
    }
    const QString board = boardText(device.path);
    if (!board.isEmpty())
        lines << board;
    return lines;
}

QString DeviceLookup::entryPath(int16_t n, const QString &otherwise) const
{
    return m_map ? m_map->devicePath(n) : otherwise;
}

QString DeviceLookup::devicePath(int16_t n)
{
#ifdef Q_OS_WIN
    return com::portName(n);
#else
    if (!m_map)
        return {};
    QString path = m_map->devicePath(n);
    // A number not yet handed out (a first run): look for devices once here;
    // discovery hands numbers out each time it runs anyway.
    if (path.isEmpty() && !m_mapRefreshed) {
        refreshPortNames();
        m_scanJustMade = true;
        QTimer::singleShot(0, this, [this] { m_scanJustMade = false; });
        path = m_map->devicePath(n);
    }
    // A board's link outlives a board that was killed, and its pty number
    // goes to the next program that asks: nothing behind it is ours.
    if (abandonedLink(path))
        return {};
    // Lock files are named after the node, so open the node itself, not a
    // by-id link to it, or another program's lock would go unseen.
    const QString node = QFileInfo(path).canonicalFilePath();
    return node.isEmpty() ? path : node;
#endif
}
