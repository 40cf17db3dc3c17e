// SPDX-License-Identifier: MIT
#include "ui/frmpicsch.h"

#include "ui/picturebox.h"
#include "ui/twips.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>

frmPICsch::frmPICsch(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmPICsch"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("                  Schematic for using the PIC16F84 with \"Quorvane\"   "));
    resize(twipsSize(9180, 8685));

    Picture1 = makePictureBox(this, QStringLiteral(":/pic16f84-schematic.gif"),
                              twipsRect(240, 120, 8685, 8355));

    // The button sits on the picture, placed from the inside of its border.
    Command1 = new QPushButton(tr("Close"), Picture1);
    Command1->setObjectName(QStringLiteral("Command1"));
    const int border = Picture1->frameWidth();
    Command1->setGeometry(
        QRect(twipsPoint(6240, 7080) + QPoint(border, border), twipsSize(1335, 615)));
    // Hidden, not closed: the main window keeps it for the next time.
    connect(Command1, &QPushButton::clicked, this, &QWidget::hide);

    setTabOrder(Picture1, Command1);

    // There is no owner window to centre on, so open centred on the screen.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
