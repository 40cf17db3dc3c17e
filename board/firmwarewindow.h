// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace board
{

class BoardLink;
class FirmwareBoard;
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
    void refresh();
    void showImage();
    void showLine();
    void pick(int index);
    void addToLog(const QString &line);

    FirmwareBoard &m_board;
    std::array<ServoView *, 8> m_servos{};
    QComboBox *m_images;
    QLabel *m_rate;
    QLabel *m_line;
    QLabel *m_clock;
    QPlainTextEdit *m_log;
    QStringList m_pendingLog;
    QTimer m_refresh;
};

} // namespace board
