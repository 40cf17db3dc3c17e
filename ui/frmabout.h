// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QTextEdit;

class frmAbout : public QWidget
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget *parent = nullptr);

    // The ruled frame drawn behind the controls, end points in twips.
    struct Line {
        QPoint from;
        QPoint to;
    };
    static const std::array<Line, 8> &lines();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *Picture1 = nullptr;
    QTextEdit *RichTextBox1 = nullptr;
    QPushButton *cmdOK = nullptr;
};
