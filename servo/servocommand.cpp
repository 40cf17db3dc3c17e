// SPDX-License-Identifier: MIT
#include "servo/servocommand.h"

#include <cmath>

namespace servo
{

int16_t knobPosition(double value)
{
    return static_cast<int16_t>(std::nearbyint(value));
}

void sendServoCommand(uint8_t channelByte, double knobValue, Readout &readout, Output &port)
{
    readout.setText(QString::number(knobPosition(knobValue)));
    port.write(QByteArray(1, static_cast<char>(channelByte)));
    // The position byte is the read-out's text, just written, read back.
    const int32_t position = readout.text().toInt();
    port.write(QByteArray(1, static_cast<char>(position)));
}

} // namespace servo
