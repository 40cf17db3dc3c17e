// SPDX-License-Identifier: MIT
#pragma once

#include "servo/servocommand.h"

// A read-out that is only its text.
struct TextReadout : servo::Readout {
    QString value;
    void setText(const QString &t) override { value = t; }
    QString text() const override { return value; }
};
