// SPDX-License-Identifier: MIT
#include "ui/knob.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{

// Angles are in degrees, counter-clockwise from three o'clock. The sweep runs
// clockwise from lower left to lower right and leaves the gap at the bottom.
constexpr double kStartAngle = 240.0;
// 240 minus 300 ends at -60°, which is lower right. That leaves a 60° gap centred on the bottom.
constexpr double kSweep = 300.0;

// Every drawn length is given for the natural 73-pixel knob and scaled.
constexpr double kDesignSide = 73.0;
// All radii are in pixels of the 73-pixel design. Painting multiplies them by min(width,
// height)/73, so a 146-pixel knob draws every length twice as large.
constexpr double kFocusRadius = 35.0;
constexpr double kTickOuter = 32.5;
constexpr double kMajorTickInner = 27.5;
constexpr double kMinorTickInner = 29.5;
// 20 intervals give 21 ticks, 15° apart. The even ones, 11 of them, including both ends, are drawn
// longer and thicker.
constexpr int kTickIntervals = 20; // every other tick is a major one
constexpr double kTrackRadius = 24.0;
constexpr double kTrackWidth = 3.0;
constexpr double kCapRadius = 19.5;
constexpr double kPointerInner = 5.5;
constexpr double kPointerOuter = 15.5;
constexpr double kPointerWidth = 3.0;

// Dragging: near the centre the angle is meaningless, and a single jump of
// more than this many degrees could be either way round.
constexpr double kDeadRadius = 8.0;
// A step outside 0.5° to 135° is not trusted as a turn, and dragTurn falls back to the
// straight-drag rule.
constexpr double kMaxTurn = 135.0;
constexpr double kMinTurn = 0.5;
// Straight drags that do not turn the knob move it this far per pixel.
constexpr double kDegreesPerPixel = 1.5;

// A standard wheel notch reports an angleDelta of 120. Finer devices send smaller parts of it.
constexpr int kWheelNotch = 120;

constexpr double kPi = 3.14159265358979323846;

// The sine is negated because screen y grows downward, while the angles run counter-clockwise.
QPointF polar(QPointF centre, double radius, double degrees)
{
    const double rad = degrees * kPi / 180.0;
    return centre + QPointF(radius * std::cos(rad), -radius * std::sin(rad));
}

// The inverse of polar: a vector's angle in degrees, counter-clockwise from three o'clock, in the
// range -180 to 180.
double angleOf(QPointF v)
{
    return std::atan2(-v.y(), v.x()) * 180.0 / kPi;
}

// Presents the knob to assistive technology as a dial whose value can be read and set.
class KnobAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit KnobAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Dial) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(knob()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return knob()->value(); }
    // Goes through setValue, so a value set by a screen reader raises Change at once rather than
    // being paced.
    void setCurrentValue(const QVariant &value) override { knob()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return knob()->maximum(); }
    QVariant minimumValue() const override { return knob()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    Knob *knob() const { return static_cast<Knob *>(widget()); }
};

QAccessibleInterface *knobAccessibleFactory(const QString &className, QObject *object)
{
    // Answers only for widgets whose class name is Knob. Every other object gets null, so Qt's
    // other factories handle it.
    if (className == QLatin1String("Knob") && object && object->isWidgetType())
        return new KnobAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

Knob::Knob(QWidget *parent) : QWidget(parent)
{
    // The function-local static runs the lambda once per process, so the factory is installed on
    // the first Knob only.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(knobAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole rectangle before drawing, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The single-shot timer raises a Change held back by the pacer.
    m_paceTimer.setSingleShot(true);
    m_paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paceTimer, &QTimer::timeout, this, &Knob::flushChange);
}

QSize Knob::sizeHint() const
{
    return QSize(73, 73);
}

QSize Knob::minimumSizeHint() const
{
    return QSize(33, 33);
}

// A maximum below the minimum collapses the range: setRange(10, 5) gives 10..10.
void Knob::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    const int clamped = std::clamp(m_value, m_minimum, m_maximum);
    // Only a value pushed back inside the new range raises Change, through setValue. Otherwise the
    // knob just repaints for the new scale.
    if (clamped != m_value)
        setValue(clamped);
    else
        update();
}

// A value set by the program goes out at once and cancels any paced Change still waiting, so a
// stale timer cannot fire after it.
void Knob::setValue(int value)
{
    if (!store(value))
        return;
    m_pacer.reset();
    m_paceTimer.stop();
    emit Change();
}

// Clamps to the range and returns false for an unchanged value. Setting the same value twice
// therefore raises nothing.
bool Knob::store(int value)
{
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return false;
    m_value = value;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_value);
        QAccessible::updateAccessibility(&event);
    }
    return true;
}

// A turn by the user: the value is stored at once, while the pacer decides whether Change is
// raised now, later by the timer, or is already due.
void Knob::turnTo(int value)
{
    if (!store(value))
        return;
    const ChangePacer::Clock::time_point now = ChangePacer::Clock::now();
    switch (m_pacer.step(now)) {
    case ChangePacer::Answer::RaiseNow:
        emit Change();
        break;
    case ChangePacer::Answer::RaiseAt:
        // Whole milliseconds, rounded up: a timer a little late keeps the pace.
        m_paceTimer.start(std::chrono::ceil<std::chrono::milliseconds>(m_pacer.due() - now));
        break;
    case ChangePacer::Answer::AlreadyPending:
        break; // the timer raises whatever the value is by then
    }
}

void Knob::flushChange()
{
    m_paceTimer.stop();
    // Raises Change only when the pacer reports something held back, so a flush with nothing
    // pending stays silent.
    if (m_pacer.flush(ChangePacer::Clock::now()))
        emit Change();
}

double Knob::fraction() const
{
    // An empty range would divide by zero, so it reads as the start. For 0..255 at 51 the fraction
    // is 0.2.
    if (m_maximum == m_minimum)
        return 0.0;
    return double(m_value - m_minimum) / double(m_maximum - m_minimum);
}

// Degrees of clockwise travel for a pointer move. Turning round the centre
// is the natural gesture; a move that does not turn (radial, through the
// middle, or one ambiguous jump) falls back to right/up meaning more, so a
// straight drag across the knob always does something.
double Knob::dragTurn(QPointF from, QPointF to) const
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF a = from - centre;
    const QPointF b = to - centre;
    // The radius inside which angles are ignored, scaled like the drawing: 8 pixels on a 73-pixel
    // knob.
    const double dead = kDeadRadius * std::min(width(), height()) / kDesignSide;
    if (std::hypot(a.x(), a.y()) >= dead && std::hypot(b.x(), b.y()) >= dead) {
        // The angles grow counter-clockwise, so the old angle minus the new is clockwise travel.
        // Wrapping keeps it within -180 to 180: going from 170° to -170° gives 340, which becomes
        // -20, a 20° counter-clockwise turn.
        double turn = angleOf(a) - angleOf(b);
        if (turn > 180.0)
            turn -= 360.0;
        else if (turn <= -180.0)
            turn += 360.0;
        if (std::abs(turn) <= kMaxTurn && std::abs(turn) >= kMinTurn)
            return turn;
    }
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    // The larger of the two components wins, and up counts as positive because screen y falls. A
    // 10-pixel move to the right gives 15°.
    return (std::abs(dx) >= std::abs(dy) ? dx : -dy) * kDegreesPerPixel;
}

void Knob::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_dragPos = event->position();
    // Travel starts from where the pointer already is, so pressing does not make the knob jump to
    // the cursor.
    m_dragTravel = fraction() * kSweep;
    event->accept();
}

void Knob::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF pos = event->position();
    // Travel accumulates and stays within the 300° sweep. Dragging past an end and back therefore
    // turns at once, without first undoing the overshoot.
    m_dragTravel = std::clamp(m_dragTravel + dragTurn(m_dragPos, pos), 0.0, kSweep);
    m_dragPos = pos;
    // Taken as a double so a wide int range cannot overflow. For 0..255, 150° of travel gives
    // 127.5, which rounds to 128.
    const double span = double(m_maximum) - double(m_minimum);
    turnTo(m_minimum + int(std::lround(m_dragTravel / kSweep * span)));
    event->accept();
}

void Knob::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Knob::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // Vertical wheel motion is preferred; sideways wheels are used only when there is none.
    m_wheelRemainder += delta.y() != 0 ? delta.y() : delta.x();
    const int notches = m_wheelRemainder / kWheelNotch;
    // The leftover is kept between events. Three 40-unit touchpad steps make one notch, and -130
    // gives -1 notch with -10 carried, because integer division truncates toward zero.
    m_wheelRemainder %= kWheelNotch;
    if (notches != 0)
        turnTo(m_value + notches);
    event->accept();
}

void Knob::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        turnTo(m_value + 1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        turnTo(m_value - 1);
        break;
    case Qt::Key_PageUp:
        turnTo(m_value + kPageStep);
        break;
    case Qt::Key_PageDown:
        turnTo(m_value - kPageStep);
        break;
    case Qt::Key_Home:
        // Home and End also go through turnTo, so they are paced like any other turn.
        turnTo(m_minimum);
        break;
    case Qt::Key_End:
        turnTo(m_maximum);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void Knob::focusInEvent(QFocusEvent *event)
{
    update(); // the focus ring
    QWidget::focusInEvent(event);
}

void Knob::focusOutEvent(QFocusEvent *event)
{
    // Turning stops when the hand moves on: raise the held-back Change now.
    flushChange();
    update();
    QWidget::focusOutEvent(event);
}

void Knob::paintEvent(QPaintEvent *)
{
    // Disabled takes precedence over active or inactive, so a disabled knob in the active window
    // still draws greyed.
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QPalette &pal = palette();

    QPainter p(this);
    p.fillRect(rect(), pal.color(group, QPalette::Button));
    p.setRenderHint(QPainter::Antialiasing);

    const double scale = std::min(width(), height()) / kDesignSide;
    const QPointF centre(width() / 2.0, height() / 2.0);
    auto circle = [&](double r) {
        return QRectF(centre.x() - r * scale, centre.y() - r * scale, 2 * r * scale, 2 * r * scale);
    };
    // Fraction 0 points to 240° (lower left), 0.5 to 90° (straight up) and 1 to -60° (lower
    // right).
    const double valueAngle = kStartAngle - fraction() * kSweep;

    if (hasFocus()) {
        p.setPen(QPen(pal.color(group, QPalette::Highlight), 2.0 * scale));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle(kFocusRadius));
    }

    // Ticks, every other one longer.
    QColor tickColor = pal.color(group, QPalette::ButtonText);
    tickColor.setAlphaF(0.75f);
    for (int i = 0; i <= kTickIntervals; ++i) {
        const bool major = i % 2 == 0;
        const double angle = kStartAngle - kSweep * i / kTickIntervals;
        p.setPen(QPen(tickColor, (major ? 1.5 : 1.0) * scale, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(polar(centre, kTickOuter * scale, angle),
                   polar(centre, (major ? kMajorTickInner : kMinorTickInner) * scale, angle));
    }

    // The groove, and the part of it up to the value filled in.
    const int startSixteenths = int(std::lround(kStartAngle * 16));
    p.setBrush(Qt::NoBrush);
    p.setPen(
        QPen(pal.color(group, QPalette::Mid), kTrackWidth * scale, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(circle(kTrackRadius), startSixteenths, int(std::lround(-kSweep * 16)));
    // At the minimum the highlighted arc would have no length, so it is not drawn.
    if (m_value > m_minimum) {
        p.setPen(QPen(pal.color(group, QPalette::Highlight), kTrackWidth * scale, Qt::SolidLine,
                      Qt::RoundCap));
        p.drawArc(circle(kTrackRadius), startSixteenths,
                  int(std::lround(-fraction() * kSweep * 16)));
    }

    // The cap, lit from the upper left.
    const QColor face = pal.color(group, QPalette::Button);
    // The gradient's centre sits half a cap radius toward 135°, giving a highlight up and to the
    // left that darkens across 1.6 cap radii.
    QRadialGradient shade(polar(centre, kCapRadius * 0.5 * scale, 135.0), kCapRadius * 1.6 * scale);
    shade.setColorAt(0.0, face.lighter(118));
    shade.setColorAt(1.0, face.darker(125));
    p.setBrush(shade);
    p.setPen(QPen(pal.color(group, QPalette::Dark), 1.0 * scale));
    p.drawEllipse(circle(kCapRadius));

    p.setPen(QPen(pal.color(group, QPalette::ButtonText), kPointerWidth * scale, Qt::SolidLine,
                  Qt::RoundCap));
    // The pointer runs from 5.5 to 15.5, inside the 19.5 cap, so it lies wholly on the cap face.
    p.drawLine(polar(centre, kPointerInner * scale, valueAngle),
               polar(centre, kPointerOuter * scale, valueAngle));
}
