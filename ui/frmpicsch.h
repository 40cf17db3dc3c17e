// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The wiring diagram for the PIC16F84 receiver board.
class frmPICsch : public QWidget
{
    Q_OBJECT

public:
    explicit frmPICsch(QWidget *parent = nullptr);

private:
    QLabel *Picture1 = nullptr;
    QPushButton *Command1 = nullptr;
};
