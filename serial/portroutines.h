// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "serial/portconfig.h"

// GeneralSerialPortRoutines: the port routines that start-up, the main window
// and the port settings dialog share.

// Closes the port if open, applies the number and the fixed line settings,
// opens it, and returns whether it is open.
bool fncInitializeComPort(CommControl &port, int32_t BitRate, int16_t PortNumber);

// Milliseconds one 10-bit character takes at BitRate, to the nearest whole
// number with ties to even.
float fncCharacterTime(int32_t BitRate);

// Sets the open port's time-outs from the bit rate; does nothing on a closed port.
void SetPortTimeouts(CommControl &port, int32_t BitRate);

void closePort(CommControl &port);

struct DiscoveryReport {
    QList<int16_t> held;        // listed, but another program holds them
    QList<DeniedDevice> denied; // present, but this user may not open them
    QList<int16_t> rateRefused; // listed, but they refused the bit rate
};

// Probes COM1 to COM16 and rebuilds PortList; leaves the port open on
// PortNumber again if it was open.
DiscoveryReport FindComPorts(CommControl &port, PortConfig &config);

// Takes the dialog's two selections ("" for none) into the config and reopens the port.
void ApplyPortSettings(CommControl &port, PortConfig &config, const QString &bitRateText,
                       const QString &portText);
