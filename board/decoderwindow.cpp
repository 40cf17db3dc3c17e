// SPDX-License-Identifier: MIT
#include "board/decoderwindow.h"

#include "board/boardlink.h"
#include "board/decoderboard.h"
#include "board/logview.h"
#include "board/servoview.h"
#include "board/windowparts.h"
#include "serial/comport.h"
#include "servo/pulse.h"
#include "servo/servocommand.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace board
{
namespace
{
} // namespace

DecoderWindow::DecoderWindow(DecoderBoard &board, const BoardLink &link, QWidget *parent)
    : QWidget(parent), m_board(board), m_line(new QLabel(this)), m_counts(new QLabel(this)),
      m_log(new LogView(this))
{
    setWindowTitle(QStringLiteral("Quorvane Board (%1)").arg(com::portName(link.portNumber())));

    QGridLayout *servos = makeServoGrid(m_servos, this);

    QLabel *port = makePortLabel(link, this);
    auto *facts = new QFormLayout;
    facts->addRow(QStringLiteral("Line:"), m_line);
    facts->addRow(QStringLiteral("Port:"), port);
    facts->addRow(QStringLiteral("Received:"), m_counts);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(servos);
    layout->addLayout(facts);
    layout->addWidget(m_log, 1);

    // The counts come up to date with the log, in its batches: a fast line
    // can carry thousands of commands a second.
    connect(m_log, &LogView::shown, this, &DecoderWindow::showCounts);

    connect(&board, &DecoderBoard::lineChanged, this, &DecoderWindow::showLine);
    connect(&board, &DecoderBoard::command, this,
            [this](double at, Command c, const QByteArray &bytes) {
                m_servos[c.channel]->setPosition(c.position);
                addToLog(at, bytes,
                         QStringLiteral("#%1 position %2, %3 µs")
                             .arg(servo::kChannels[c.channel].number)
                             .arg(c.position)
                             .arg(servo::pulseWidthUs(c.position)));
            });
    connect(&board, &DecoderBoard::error, this,
            [this](double at, Fault fault, const QByteArray &bytes) {
                addToLog(at, bytes, QStringLiteral("error: ") + faultText(fault, bytes));
            });
    showLine();
    showCounts();
}

void DecoderWindow::showLine()
{
    const QString why = mismatch(m_board.line(), m_board.boardRate());
    if (why.isEmpty()) {
        m_line->setText(describeLine(m_board.line()));
        m_line->setStyleSheet(QString());
    } else {
        m_line->setText(describeLine(m_board.line()) + QStringLiteral("  (mismatch: ") + why +
                        QLatin1Char(')'));
        m_line->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    }
}

void DecoderWindow::showCounts()
{
    m_counts->setText(QStringLiteral("%1 commands, %2 errors")
                          .arg(m_board.decoder().commands())
                          .arg(m_board.decoder().errors()));
}

void DecoderWindow::addToLog(double at, const QByteArray &bytes, const QString &meaning)
{
    m_log->add(QStringLiteral("%1  %2  %3")
                   .arg(at, 9, 'f', 3)
                   .arg(QString::fromLatin1(bytes.toHex(' ').toUpper()), -5)
                   .arg(meaning));
}

} // namespace board
