// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <optional>

namespace board
{

// One servo seen from above: its body, and the horn on its output shaft
// turned to the last position it was sent, with that position and the pulse
// width it stands for. A servo that has had no pulse yet has not moved, so no
// horn is shown until the first command.
class ServoView : public QWidget
{
    Q_OBJECT
public:
    ServoView(int number, QWidget *parent = nullptr);

    void setPosition(int position);
    // The pulse measured on the servo's pin, in place of a position: the horn
    // goes where that width puts it. periodUs 0: only one pulse so far.
    void setMeasured(std::optional<int> widthUs, int periodUs);
    std::optional<int> position() const { return m_position; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_number;
    std::optional<int> m_position;
    std::optional<int> m_widthUs;
    int m_periodUs = 0;
};

// Degrees clockwise from straight up: 125 points straight, 25 and 225 are the
// ends of the travel.
double hornAngle(int position);

} // namespace board
