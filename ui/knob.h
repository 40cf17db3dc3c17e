// SPDX-License-Identifier: MIT
#pragma once

#include "ui/changepacer.h"

#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <chrono>

// A rotary knob holding an integer within a range. Turned by dragging, by
// the wheel, or from the keyboard when it has focus.
//
// With a pacing interval, turning raises Change as ChangePacer rules; the
// knob itself is drawn at the hand's value all along.
class Knob : public QWidget
{
    Q_OBJECT

public:
    explicit Knob(QWidget *parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    void setRange(int minimum, int maximum);
    // From code: raises Change at once, never paced.
    void setValue(int value);

    // 0 raises Change on every step of a turn.
    void setPacing(std::chrono::microseconds interval) { m_pacer.setInterval(interval); }
    std::chrono::microseconds pacing() const { return m_pacer.interval(); }
    // A step that turning raised no Change for yet.
    bool changePending() const { return m_pacer.pending(); }
    // Raises the pending Change now, if there is one.
    void flushChange();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Keyboard PageUp/PageDown step.
    static constexpr int kPageStep = 10;

signals:
    // Raised when the value changed: at once for setValue, paced while turned.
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
    bool store(int value);
    void turnTo(int value);
    double fraction() const;
    double dragTurn(QPointF from, QPointF to) const;

    int m_minimum = 0;
    int m_maximum = 255;
    int m_value = 0;

    bool m_dragging = false;
    QPointF m_dragPos;
    double m_dragTravel = 0.0; // degrees along the sweep, kept fractional while dragging
    int m_wheelRemainder = 0;  // part-notches from high-resolution wheels

    ChangePacer m_pacer;
    QTimer m_paceTimer; // raises the held-back Change when it is due
};
