// SPDX-License-Identifier: MIT
#include "ui/frmabout.h"

#include "ui/picturebox.h"
#include "ui/twips.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

frmAbout::frmAbout(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("    \" Quorvane\"  for use with the Basic Stamp & Microchip PIC"));
    setFixedSize(twipsSize(8085, 2445));

    // Qt has no role for the active window border; Mid is the shade its styles
    // draw frames in (184 grey in Fusion, next to the usual 180 border grey).
    setBackgroundRole(QPalette::Mid);
    setAutoFillBackground(true);

    Picture1 =
        makePictureBox(this, QStringLiteral(":/about-seal.gif"), twipsRect(120, 120, 1680, 1680));

    RichTextBox1 = new QTextEdit(this);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setReadOnly(true);
    RichTextBox1->setGeometry(twipsRect(2040, 360, 5775, 1095));
    // The text colour is fixed, so the page under it is too, whatever the theme.
    QPalette page = RichTextBox1->palette();
    page.setColor(QPalette::Base, Qt::white);
    RichTextBox1->setPalette(page);

    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.5);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(Qt::black);
    RichTextBox1->document()->setDefaultFont(font);
    QTextCursor cursor(RichTextBox1->document());
    cursor.setCharFormat(format);
    cursor.insertText(tr("Quorvane positions up to eight hobby servos through a PIC16F84 or "
                         "Basic Stamp board on a serial port. Each knob sends two bytes: the "
                         "servo's channel, then its position."));
    RichTextBox1->moveCursor(QTextCursor::Start);

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(4320, 1680, 975, 495));
    // Hidden, not closed: the main window keeps it for the next time.
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::hide);

    setTabOrder(cmdOK, Picture1);
    setTabOrder(Picture1, RichTextBox1);

    // There is no owner window to centre on, so open centred on the screen.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

const std::array<frmAbout::Line, 8> &frmAbout::lines()
{
    static const std::array<Line, 8> kLines = {{
        {{1920, 1560}, {7920, 1560}},
        {{7920, 1920}, {7920, 240}},
        {{7920, 1920}, {120, 1920}},
        {{1920, 240}, {7920, 240}},
        {{1920, 1560}, {1920, 240}},
        {{120, 1920}, {120, 2280}},
        {{120, 2280}, {7920, 2280}},
        {{7920, 2280}, {7920, 1800}},
    }};
    return kLines;
}

void frmAbout::paintEvent(QPaintEvent *)
{
    // Painted before the children, so the lines run beneath the controls.
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    for (const Line &line : lines())
        p.drawLine(twipsPoint(line.from.x(), line.from.y()), twipsPoint(line.to.x(), line.to.y()));
}

void frmAbout::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every opening starts on OK, wherever focus was left last time.
    if (!event->spontaneous())
        cmdOK->setFocus(Qt::OtherFocusReason);
}
