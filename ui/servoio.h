// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "servo/servocommand.h"

#include <QLineEdit>

// Where a knob's servo command goes: its read-out box and the port's Output.

struct LineEditReadout : servo::Readout {
    QLineEdit *edit;
    explicit LineEditReadout(QLineEdit *e) : edit(e) {}
    void setText(const QString &text) override { edit->setText(text); }
    QString text() const override { return edit->text(); }
};

struct PortOutput : servo::Output {
    CommControl &port;
    explicit PortOutput(CommControl &p) : port(p) {}
    void write(const QByteArray &bytes) override { port.setOutput(bytes); }
};
