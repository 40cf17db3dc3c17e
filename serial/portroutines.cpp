// SPDX-License-Identifier: MIT
#include "serial/portroutines.h"

#include "serial/comport.h"

bool fncInitializeComPort(CommControl &port, int32_t BitRate, int16_t PortNumber)
{
    // The port is closed before its number changes: the number names the device.
    closePort(port);
    port.setCommPort(PortNumber);
    port.setSettings(QString::number(BitRate) + QStringLiteral(",N,8,1"));
    port.InputLen = 0;
    port.InBufferSize = 1024;
    port.RThreshold = 0;
    port.InputMode = 0;
    port.OutBufferSize = 1024;
    port.SThreshold = 0;
    port.Handshaking = 0;
    port.setPortOpen(true);
    return port.PortOpen();
}

float fncCharacterTime(int32_t BitRate)
{
    return timing::characterTimeMs(BitRate);
}

void SetPortTimeouts(CommControl &port, int32_t BitRate)
{
    if (!port.PortOpen())
        return;
    port.setTimeouts(timing::timeoutsFor(BitRate));
}

void closePort(CommControl &port)
{
    if (port.PortOpen())
        port.setPortOpen(false);
}

DiscoveryReport FindComPorts(CommControl &port, PortConfig &config)
{
    QStringList list;
    DiscoveryReport report;
    bool openAtStart = false;
    const int16_t reopenOn = config.PortNumber;
    if (port.PortOpen()) {
        port.setPortOpen(false);
        openAtStart = true;
    }
    port.refreshPortNames();
    for (int16_t n = com::kFirstPort; n <= com::kLastPort; ++n) {
        // Each probe is judged by its own open alone; a failed probe only
        // leaves its port off the list.
        if (!port.setCommPort(n))
            continue;
        port.setPortOpen(true);
        if (port.lastError() == CommError::PortAlreadyOpen && !port.PortOpen()) {
            list << com::portName(n);
            report.held << n;
        } else if (port.PortOpen()) {
            port.setPortOpen(false);
            list << com::portName(n);
        } else if (port.lastError() == CommError::BadSettings) {
            // The device is there and only refused the bit rate (a rate 0 left
            // by an empty choice, or one the adapter cannot do): still a port
            // the user can pick, with another rate.
            list << com::portName(n);
            report.rateRefused << n;
        } else if (port.lastError() == CommError::NoPermission) {
            report.denied << port.lastDenied();
        }
    }
    config.PortList = list;
    if (openAtStart) {
        port.setCommPort(reopenOn);
        port.setPortOpen(true);
    }
    return report;
}

void ApplyPortSettings(CommControl &port, PortConfig &config, const QString &bitRateText,
                       const QString &portText)
{
    config.BitRate = bitRateText.toInt();
    config.PortNumber = static_cast<int16_t>(com::portNumber(portText));
    fncInitializeComPort(port, config.BitRate, config.PortNumber);
}
