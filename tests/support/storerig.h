// SPDX-License-Identifier: MIT
#pragma once

#include "serial/comport.h"
#include "serial/portmap.h"
#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "settings/settingskeys.h"

#include <QList>
#include <QPair>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// A store in a temporary folder whose "Ports" section holds the given entries,
// and a port map over it that sees only the devices in `present`, never this
// machine's own.
class StoreRig
{
public:
    explicit StoreRig(const QList<QPair<int, QString>> &entries = {},
                      QList<SerialDevice> devices = {})
        : present(std::move(devices))
    {
        for (const auto &[n, path] : entries)
            store.setValue(map.key(n), path);
        store.sync();
    }

    void mapPort(int n, const QString &path)
    {
        store.setValue(map.key(n), path);
        store.sync();
    }
    void unmapPort(int n)
    {
        store.remove(map.key(n));
        store.sync();
    }
    // A path inside the temporary folder, for nodes that do not exist.
    QString filePath(const QString &name) const { return dir.filePath(name); }
    // A port layer on this map, framing two-byte servo commands.
    std::unique_ptr<SerialCommPort> makePort()
    {
        return std::make_unique<SerialCommPort>(&map, servo::kCommandSize);
    }

    QTemporaryDir dir;
    QSettings store{dir.filePath(QString(keys::kStoreFile)), QSettings::IniFormat};
    QList<SerialDevice> present;
    int scans = 0; // how often the map looked for devices
    PortMap map{store, QString(keys::kPortsGroup), [this] {
                    ++scans;
                    return present;
                }};
};
