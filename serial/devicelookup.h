// SPDX-License-Identifier: MIT
#pragma once

#include "serial/portmap.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

// Which device node "COM" n names, through the port map, with a look for
// devices on a first run, when the map has no entry for n yet.
class DeviceLookup : public QObject
{
    Q_OBJECT
public:
    // A null map: n is the platform's own port name (Windows).
    explicit DeviceLookup(PortMap *map, QObject *parent = nullptr);

    // The device node behind port n, or empty when the number names none.
    QString devicePath(int16_t n);
    // What the store's entry for n says, for telling the user which device
    // went; without a map, otherwise.
    QString entryPath(int16_t n, const QString &otherwise) const;
    // Gives newly attached devices a number.
    void refreshPortNames();
    // What the user may want to know about port n (device, maker, serial
    // number; a virtual board's link says so).
    QStringList describePort(int16_t n) const;

private:
    PortMap *m_map;
    bool m_mapRefreshed = false;
    bool m_scanJustMade = false; // by a first run's lookup, in this pass of the event loop
};
