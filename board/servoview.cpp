// SPDX-License-Identifier: MIT
#include "board/servoview.h"

#include "servo/pulse.h"

#include <QPainter>
#include <QPainterPath>

namespace board
{
namespace
{
// A hobby servo turns about 90 degrees for pulses from 1.0 to 2.0 ms.
constexpr double kTravelDegrees = 90.0;

constexpr int kWidth = 124;
constexpr int kCaptionHeight = 22;
constexpr int kDrawingHeight = 124;
constexpr int kTextHeight = 40;

// The drawing, in pixels from the shaft's centre.
constexpr double kBodyHalfWidth = 21;
constexpr double kBodyTop = -22;
constexpr double kBodyBottom = 58;
constexpr double kTab = 9;
constexpr double kHubRadius = 10;
constexpr double kHornLength = 44;
constexpr double kHornRootHalfWidth = 7;
constexpr double kHornTipHalfWidth = 4;

// A width the same way: 1500 µs straight, 1000 and 2000 µs the ends.
double hornAngleForWidth(int widthUs)
{
    const int lowest = servo::pulseWidthUs(servo::kLowestPosition);
    const int highest = servo::pulseWidthUs(servo::kHighestPosition);
    return (widthUs - servo::pulseWidthUs(servo::kCentrePosition)) * kTravelDegrees /
           (highest - lowest);
}
} // namespace

double hornAngle(int position)
{
    const double span = servo::kHighestPosition - servo::kLowestPosition;
    return (position - servo::kCentrePosition) * kTravelDegrees / span;
}

ServoView::ServoView(int number, QWidget *parent) : QWidget(parent), m_number(number)
{
    setFixedSize(sizeHint());
}

QSize ServoView::sizeHint() const
{
    return QSize(kWidth, kCaptionHeight + kDrawingHeight + kTextHeight);
}

void ServoView::setPosition(int position)
{
    m_position = position;
    update();
}

void ServoView::setMeasured(std::optional<int> widthUs, int periodUs)
{
    if (m_widthUs == widthUs && m_periodUs == periodUs)
        return;
    m_widthUs = widthUs;
    m_periodUs = periodUs;
    update();
}

void ServoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(0, 0, kWidth, kCaptionHeight), Qt::AlignCenter,
               QStringLiteral("#%1").arg(m_number));

    p.save();
    p.translate(kWidth / 2.0, kCaptionHeight + 42);
    // Mounting tabs at both ends, then the case.
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(70, 70, 75));
    const QRectF tabs(-kBodyHalfWidth + 3, kBodyTop - kTab, 2 * kBodyHalfWidth - 6,
                      kBodyBottom - kBodyTop + 2 * kTab);
    p.drawRoundedRect(tabs, 3, 3);
    p.setBrush(palette().window());
    for (const double y : {kBodyTop - kTab / 2, kBodyBottom + kTab / 2})
        p.drawEllipse(QPointF(0, y), 2.5, 2.5);
    p.setBrush(QColor(40, 40, 44));
    p.drawRoundedRect(QRectF(-kBodyHalfWidth, kBodyTop, 2 * kBodyHalfWidth, kBodyBottom - kBodyTop),
                      4, 4);
    // The output shaft.
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(QPointF(0, 0), 4, 4);

    if (m_position || m_widthUs) {
        const double angle = m_widthUs ? hornAngleForWidth(*m_widthUs) : hornAngle(*m_position);
        p.rotate(angle);
        QPainterPath horn;
        horn.moveTo(-kHornRootHalfWidth, 0);
        horn.lineTo(-kHornTipHalfWidth, -kHornLength);
        horn.arcTo(QRectF(-kHornTipHalfWidth, -kHornLength - kHornTipHalfWidth,
                          2 * kHornTipHalfWidth, 2 * kHornTipHalfWidth),
                   180, -180);
        horn.lineTo(kHornRootHalfWidth, 0);
        horn.closeSubpath();
        horn.addEllipse(QPointF(0, 0), kHubRadius, kHubRadius);
        horn.setFillRule(Qt::WindingFill);
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(245, 245, 240));
        p.drawPath(horn.simplified());
        p.setBrush(QColor(60, 60, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(0, 0), 2.5, 2.5);
        for (int hole = 1; hole <= 3; ++hole)
            p.drawEllipse(QPointF(0, -kHubRadius - hole * 9.0), 1.5, 1.5);
    }
    p.restore();

    p.setFont(font());
    const QRect text(0, kCaptionHeight + kDrawingHeight, kWidth, kTextHeight);
    QString shown = m_position ? QStringLiteral("position %1\n%2 µs")
                                     .arg(*m_position)
                                     .arg(servo::pulseWidthUs(*m_position))
                               : QStringLiteral("no pulse yet");
    if (m_widthUs) {
        shown = QStringLiteral("%1 µs\n").arg(*m_widthUs) +
                (m_periodUs ? QStringLiteral("every %1 ms").arg(m_periodUs / 1000.0, 0, 'f', 3)
                            : QStringLiteral("first pulse"));
    }
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, shown);
}

} // namespace board
