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
class Receiver;
class ServoView;

// The board on screen: the eight servos in the main window's order, then
// what the line carries: its settings, the port, the counts and the bytes.
class BoardWindow : public QWidget
{
    Q_OBJECT
public:
    BoardWindow(Receiver &receiver, const BoardLink &link, QWidget *parent = nullptr);

private:
    void showLine();
    void showCounts();
    void addToLog(double at, const QByteArray &bytes, const QString &meaning);

    Receiver &m_receiver;
    Servos m_servos{};
    QLabel *m_line;
    QLabel *m_counts;
    LogView *m_log;
};

} // namespace board
