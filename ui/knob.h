// SPDX-License-Identifier: MIT
#pragma once

#include <QPointF>
#include <QWidget>

// A rotary knob holding an integer within a range. Turned by dragging, by
// the wheel, or from the keyboard when it has focus.
class Knob : public QWidget
{
    Q_OBJECT

public:
    explicit Knob(QWidget *parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    void setRange(int minimum, int maximum);
    void setValue(int value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Keyboard PageUp/PageDown step.
    static constexpr int kPageStep = 10;

signals:
    // Raised on every change of value, whether by the user or by setValue.
    void Change();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    double fraction() const;
    double dragTurn(QPointF from, QPointF to) const;

    int m_minimum = 0;
    int m_maximum = 255;
    int m_value = 0;

    bool m_dragging = false;
    QPointF m_dragPos;
    double m_dragTravel = 0.0; // degrees along the sweep, kept fractional while dragging
    int m_wheelRemainder = 0;  // part-notches from high-resolution wheels
};
