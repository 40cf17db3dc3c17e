// SPDX-License-Identifier: MIT
#pragma once

#include "board/decoder.h"
#include "board/windowparts.h"

#include <QWidget>

class QLabel;

namespace board
{

class BoardLink;
class LogView;
class DecoderBoard;
class ServoView;

// The board on screen: the eight servos in the main window's order, then
// what the line carries: its settings, the port, the counts and the bytes.
class DecoderWindow : public QWidget
{
    Q_OBJECT
public:
    DecoderWindow(DecoderBoard &board, const BoardLink &link, QWidget *parent = nullptr);

private:
    void showLine();
    void showCounts();
    void addToLog(double at, const QByteArray &bytes, const QString &meaning);

    DecoderBoard &m_board;
    Servos m_servos{};
    QLabel *m_line;
    QLabel *m_counts;
    LogView *m_log;
};

} // namespace board
