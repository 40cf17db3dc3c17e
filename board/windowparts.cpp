// SPDX-License-Identifier: MIT
#include "board/windowparts.h"

#include "board/boardlink.h"
#include "board/servoview.h"
#include "serial/comport.h"
#include "servo/servocommand.h"

#include <QGridLayout>
#include <QLabel>

namespace board
{

QGridLayout *makeServoGrid(Servos &servos, QWidget *parent)
{
    constexpr int kColumns = 4; // two rows of four, as the knobs stand
    auto *grid = new QGridLayout;
    for (size_t i = 0; i < servo::kChannels.size(); ++i) {
        servos[i] = new ServoView(servo::kChannels[i].number, parent);
        grid->addWidget(servos[i], int(i) / kColumns, int(i) % kColumns);
    }
    return grid;
}

QLabel *makePortLabel(const BoardLink &link, QWidget *parent)
{
    auto *port =
        new QLabel(QStringLiteral("%1   %2 → %3")
                       .arg(com::portName(link.portNumber()), link.linkPath(), link.target()),
                   parent);
    port->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return port;
}

} // namespace board
