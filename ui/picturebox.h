// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

// A picture box: the picture at its own size inside a sunken 2-pixel border,
// at a fixed place (the caller's geometry already counts the border).
inline QLabel *makePictureBox(QWidget *parent, const QString &resource, const QRect &geometry)
{
    auto *box = new QLabel(parent);
    box->setObjectName(QStringLiteral("Picture1"));
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setLineWidth(2);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->setPixmap(QPixmap(resource));
    box->setGeometry(geometry);
    return box;
}
