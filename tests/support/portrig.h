// SPDX-License-Identifier: MIT
#pragma once

#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "storerig.h"
#include "textreadout.h"
#include "ui/servoio.h"

#include <memory>

// The port layer over a temporary store, and a way to send as a knob does.
struct PortRig : StoreRig {
    std::unique_ptr<SerialCommPort> port = makePort();

    void send(int knob, int value)
    {
        TextReadout readout;
        PortOutput out(*port);
        servo::sendServoCommand(servo::kChannels[knob - 1].channelByte, value, readout, out);
    }
};
