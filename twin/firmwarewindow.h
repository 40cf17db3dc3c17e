// SPDX-License-Identifier: MIT
#pragma once

#include "board/windowparts.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;

namespace board
{

class BoardLink;
class FirmwareBoard;
class LogView;
class ServoView;

// The board running its firmware: the eight servos as their pins drive
// them, the image and its rate (with a choice of another), the line, and
// how the simulated clock keeps up.
class FirmwareWindow : public QWidget
{
    Q_OBJECT
public:
    FirmwareWindow(FirmwareBoard &board, const BoardLink &link, QWidget *parent = nullptr);

private:
    void showClock();
    void showImage();
    void showLine();
    void showRate();
    void pick(int index);

    FirmwareBoard &m_board;
    Servos m_servos{};
    QComboBox *m_images;
    QLabel *m_rate;
    QLabel *m_line;
    QLabel *m_clock;
    LogView *m_log;
    QTimer m_clockTimer;
    QString m_saidMismatch;
};

} // namespace board
