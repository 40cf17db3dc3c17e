// SPDX-License-Identifier: MIT
// The rotary knob: keys, wheel, drag, clamping, pacing of Change while it is
// turned, and what it tells assistive tools.
#include "servo/pulse.h"
#include "ui/changepacer.h"
#include "ui/knob.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace
{

// Runs the event loop for ms, as the user interface does between two steps.
void idle(std::chrono::milliseconds ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A knob as the main window makes one: the servo range, 73 pixels square
// (1095 twips), standing at `value`.
struct ServoKnob : Knob {
    explicit ServoKnob(int value = servo::kCentrePosition)
    {
        setRange(servo::kLowestPosition, servo::kHighestPosition);
        setValue(value);
        resize(73, 73);
    }
};

enum class Turn { Keys, Wheel, Drag };

// A point on a circle round the knob's centre; degrees counter-clockwise from
// three o'clock.
QPointF onCircle(double degrees)
{
    const double rad = qDegreesToRadians(degrees);
    return QPointF(36.5, 36.5) + QPointF(30 * qCos(rad), -30 * qSin(rad));
}

// A pointer event at a point on that circle, kept fractional.
void pointer(Knob &knob, QEvent::Type type, double degrees)
{
    const QPointF at = onCircle(degrees);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, knob.mapToGlobal(at), button, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&knob, &event);
}

// A turn of the mouse wheel over the knob, in eighths of a degree.
void wheel(Knob &knob, int delta)
{
    const QPointF at(36, 36);
    QWheelEvent event(at, knob.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&knob, &event);
}

// Step n (from 1) of a turn towards higher values, the way the user gives it.
void step(Knob &knob, Turn how, int n)
{
    switch (how) {
    case Turn::Keys:
        QTest::keyClick(&knob, Qt::Key_Right);
        break;
    case Turn::Wheel:
        wheel(knob, 120);
        break;
    case Turn::Drag:
        // Clockwise from straight up, where the press was, 3 degrees a move.
        pointer(knob, QEvent::MouseMove, 90.0 - 3.0 * n);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Turn)

class TestKnob : public QObject
{
    Q_OBJECT

private slots:
    void knobKeys_data();
    void knobKeys();
    void knobSetValueClamps_data();
    void knobSetValueClamps();
    void knobRangeClampsValue();
    void knobWheel_data();
    void knobWheel();
    void knobDrag_data();
    void knobDrag();
    void knobTurnPastEndAndBack();
    void pacingRule_data();
    void pacingRule();
    void knobPacedTurn_data();
    void knobPacedTurn();
    void knobPendingChange_data();
    void knobPendingChange();
    void knobAccessible();
};

void TestKnob::knobKeys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    QTest::newRow("Right") << 125 << int(Qt::Key_Right) << 126;
    QTest::newRow("Up") << 125 << int(Qt::Key_Up) << 126;
    QTest::newRow("Left") << 125 << int(Qt::Key_Left) << 124;
    QTest::newRow("Down") << 125 << int(Qt::Key_Down) << 124;
    QTest::newRow("PageUp") << 125 << int(Qt::Key_PageUp) << 135;
    QTest::newRow("PageDown") << 125 << int(Qt::Key_PageDown) << 115;
    QTest::newRow("Home") << 125 << int(Qt::Key_Home) << 25;
    QTest::newRow("End") << 125 << int(Qt::Key_End) << 225;
    QTest::newRow("PageUp near the top") << 220 << int(Qt::Key_PageUp) << 225;
    QTest::newRow("PageDown near the bottom") << 30 << int(Qt::Key_PageDown) << 25;
    QTest::newRow("Right at the top") << 225 << int(Qt::Key_Right) << 225;
    QTest::newRow("End at the top") << 225 << int(Qt::Key_End) << 225;
    QTest::newRow("Left at the bottom") << 25 << int(Qt::Key_Left) << 25;
    QTest::newRow("Home at the bottom") << 25 << int(Qt::Key_Home) << 25;
}

void TestKnob::knobKeys()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);

    ServoKnob knob(start);
    QSignalSpy changes(&knob, &Knob::Change);
    QTest::keyClick(&knob, Qt::Key(key));
    QCOMPARE(knob.value(), expected);
    QCOMPARE(changes.count(), expected == start ? 0 : 1);
}

void TestKnob::knobSetValueClamps_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");

    QTest::newRow("inside") << 200 << 200;
    QTest::newRow("same as now") << 125 << 125;
    QTest::newRow("above") << 300 << 225;
    QTest::newRow("below") << -5 << 25;
}

void TestKnob::knobSetValueClamps()
{
    QFETCH(int, requested);
    QFETCH(int, expected);

    ServoKnob knob;
    QSignalSpy changes(&knob, &Knob::Change);
    knob.setValue(requested);
    QCOMPARE(knob.value(), expected);
    QCOMPARE(changes.count(), expected == 125 ? 0 : 1);
}

void TestKnob::knobRangeClampsValue()
{
    ServoKnob knob(200);
    QSignalSpy changes(&knob, &Knob::Change);
    knob.setRange(0, 150);
    QCOMPARE(knob.value(), 150);
    QCOMPARE(changes.count(), 1);
    knob.setRange(0, 255);
    QCOMPARE(knob.value(), 150);
    QCOMPARE(changes.count(), 1);
}

void TestKnob::knobWheel_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("changes");

    QTest::newRow("one notch up") << QList<int>{120} << 126 << 1;
    QTest::newRow("one notch down") << QList<int>{-120} << 124 << 1;
    QTest::newRow("three notches at once") << QList<int>{360} << 128 << 1;
    QTest::newRow("notch after notch") << QList<int>{120, 120, 120} << 128 << 3;
    QTest::newRow("two half notches") << QList<int>{60, 60} << 126 << 1;
    QTest::newRow("a half notch") << QList<int>{60} << 125 << 0;
    QTest::newRow("past the top") << QList<int>{120 * 150} << 225 << 1;
}

void TestKnob::knobWheel()
{
    QFETCH(QList<int>, deltas);
    QFETCH(int, expected);
    QFETCH(int, changes);

    ServoKnob knob;
    QSignalSpy spy(&knob, &Knob::Change);
    for (const int delta : deltas)
        wheel(knob, delta);
    QCOMPARE(knob.value(), expected);
    QCOMPARE(spy.count(), changes);
}

void TestKnob::knobDrag_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("direction");

    // On a 73-pixel knob, centre (36.5, 36.5); the value sits at the top.
    QTest::newRow("across the middle rightwards") << QPoint(6, 36) << QPoint(67, 36) << 1;
    QTest::newRow("across the middle leftwards") << QPoint(67, 36) << QPoint(6, 36) << -1;
    // Either side of the centre, a straight jump across must not depend on the side.
    QTest::newRow("across just above the middle") << QPoint(6, 34) << QPoint(67, 34) << 1;
    QTest::newRow("across just below the middle") << QPoint(6, 39) << QPoint(67, 39) << 1;
    QTest::newRow("down through the middle") << QPoint(36, 6) << QPoint(36, 67) << -1;
    QTest::newRow("up through the middle") << QPoint(36, 67) << QPoint(36, 6) << 1;
    QTest::newRow("corner to corner") << QPoint(4, 4) << QPoint(69, 69) << 1;
    QTest::newRow("outwards to the right") << QPoint(46, 36) << QPoint(70, 36) << 1;
    QTest::newRow("quarter turn clockwise") << QPoint(36, 10) << QPoint(63, 36) << 1;
    QTest::newRow("quarter turn anticlockwise") << QPoint(63, 36) << QPoint(36, 10) << -1;
    QTest::newRow("press without moving") << QPoint(20, 20) << QPoint(20, 20) << 0;
}

void TestKnob::knobDrag()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(int, direction);

    ServoKnob knob;
    QSignalSpy changes(&knob, &Knob::Change);
    QTest::mousePress(&knob, Qt::LeftButton, {}, from);
    QTest::mouseMove(&knob, to);
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, to);

    const int moved = knob.value() - 125;
    QCOMPARE((moved > 0) - (moved < 0), direction);
    QCOMPARE(changes.isEmpty(), direction == 0);
}

void TestKnob::knobTurnPastEndAndBack()
{
    ServoKnob knob; // pointer straight up
    auto at = [](double degrees) { return onCircle(degrees).toPoint(); };

    // Clockwise from the top, well past where the sweep ends.
    QTest::mousePress(&knob, Qt::LeftButton, {}, at(90));
    for (int angle = 60; angle >= -150; angle -= 30)
        QTest::mouseMove(&knob, at(angle));
    QCOMPARE(knob.value(), 225);

    // Coming back starts moving at once, without first unwinding the overshoot.
    QTest::mouseMove(&knob, at(-120));
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, at(-120));
    QVERIFY(knob.value() < 225);
    QVERIFY(knob.value() > 125);
}

void TestKnob::pacingRule_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QString>("script");

    // What happens at which millisecond, and the pacer's answer: "step 10 at 60"
    // is a step at 10 ms held back until 60 ms; "flush 60 raised" raises the
    // held-back Change, "flush 60 none" finds none; "reset 30" is a value set
    // from code.
    QTest::newRow("unpaced, every step at once")
        << 0 << "step 0 now; step 0 now; step 1 now; flush 1 none";
    QTest::newRow("first step of a turn at once") << 50 << "step 1000 now";
    QTest::newRow("a step within the interval waits for its end")
        << 50 << "step 0 now; step 10 at 50; step 20 pending; step 49 pending; flush 50 raised";
    QTest::newRow("a step one interval on goes at once")
        << 50 << "step 0 now; step 50 now; step 101 now";
    QTest::newRow("the interval runs from the last Change raised")
        << 50 << "step 0 now; step 30 at 50; flush 55 raised; step 60 at 105";
    QTest::newRow("after a pause the next turn starts at once")
        << 50 << "step 0 now; step 10 at 50; flush 50 raised; step 500 now";
    QTest::newRow("the turn ending early raises at once")
        << 50 << "step 0 now; step 10 at 50; flush 12 raised; flush 13 none; step 40 at 62";
    QTest::newRow("a value from code drops what is held back")
        << 50 << "step 0 now; step 10 at 50; reset 20; flush 21 none; step 30 at 50";
    QTest::newRow("a value from code delays nothing")
        << 50 << "reset 0; step 0 now; reset 5; step 50 now";
}

void TestKnob::pacingRule()
{
    QFETCH(int, intervalMs);
    QFETCH(QString, script);

    // An hour into the clock: a knob never turned counts as long idle.
    const ChangePacer::Clock::time_point zero = ChangePacer::Clock::time_point{} + 1h;
    auto at = [&](const QString &ms) { return zero + std::chrono::milliseconds(ms.toInt()); };
    ChangePacer pacer;
    pacer.setInterval(std::chrono::milliseconds(intervalMs));
    for (const QString &event : script.split(QLatin1Char(';'))) {
        const QStringList w = event.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const ChangePacer::Clock::time_point now = at(w[1]);
        QString got;
        if (w[0] == QLatin1String("step")) {
            switch (pacer.step(now)) {
            case ChangePacer::Answer::RaiseNow:
                got = QStringLiteral("now");
                break;
            case ChangePacer::Answer::RaiseAt:
                got = QStringLiteral("at %1").arg(
                    std::chrono::duration_cast<std::chrono::milliseconds>(pacer.due() - zero)
                        .count());
                break;
            case ChangePacer::Answer::AlreadyPending:
                got = QStringLiteral("pending");
                break;
            }
            QCOMPARE(pacer.pending(), got != QLatin1String("now"));
        } else if (w[0] == QLatin1String("flush")) {
            got = pacer.flush(now) ? QStringLiteral("raised") : QStringLiteral("none");
            QVERIFY(!pacer.pending());
        } else {
            pacer.reset();
            QVERIFY(!pacer.pending());
            continue;
        }
        QCOMPARE(QStringList(w.mid(0, 2) << got).join(QLatin1Char(' ')),
                 QStringList(w).join(QLatin1Char(' ')));
    }
}

void TestKnob::knobPacedTurn_data()
{
    QTest::addColumn<Turn>("how");
    QTest::addColumn<int>("pacingMs");

    // Steps come 10 ms apart for 180 ms; the pacing interval stands for the line.
    const std::pair<const char *, Turn> inputs[] = {
        {"keys", Turn::Keys}, {"wheel", Turn::Wheel}, {"drag", Turn::Drag}};
    for (const auto &[name, how] : inputs) {
        QTest::addRow("%s, unpaced", name) << how << 0;
        QTest::addRow("%s, hand faster than the line", name) << how << 60;
        QTest::addRow("%s, line faster than the hand", name) << how << 2;
    }
}

void TestKnob::knobPacedTurn()
{
    QFETCH(Turn, how);
    QFETCH(int, pacingMs);
    const std::chrono::milliseconds pacing(pacingMs);
    const std::chrono::milliseconds gap(10);
    const std::chrono::milliseconds turnFor(180);

    ServoKnob knob;
    knob.setPacing(pacing);

    QElapsedTimer clock;
    clock.start();
    QList<int> raised;      // the value each Change carried
    QList<qint64> raisedAt; // and when, ns
    connect(&knob, &Knob::Change, [&] {
        raised << knob.value();
        raisedAt << clock.nsecsElapsed();
    });

    if (how == Turn::Drag)
        pointer(knob, QEvent::MouseButtonPress, 90.0);
    int steps = 0;
    int atOnce = 0;     // steps whose own Change came with them
    int beforeLast = 0; // Changes before the last step
    bool firstAtOnce = false;
    qint64 lastStepAt = 0;
    do {
        if (steps > 0)
            idle(gap);
        beforeLast = raised.size();
        lastStepAt = clock.nsecsElapsed();
        step(knob, how, ++steps);
        atOnce += raised.size() > beforeLast;
        if (steps == 1)
            firstAtOnce = raised.size() == 1;
    } while (clock.elapsed() < turnFor.count());
    const int final = knob.value();
    QVERIFY(final >= 125 + steps);

    // A timer due one interval (and a millisecond) after the last step: the
    // knob's own timer for the last Change was due earlier, so it has fired.
    idle(pacing + 1ms);
    const qsizetype settled = raised.size();
    QVERIFY(!raised.isEmpty());
    QCOMPARE(raised.last(), final);
    QVERIFY(raisedAt.last() >= lastStepAt);
    idle(pacing + 20ms);
    QCOMPARE(raised.size(), settled); // and nothing after it
    QVERIFY(!knob.changePending());

    for (qsizetype i = 1; i < raised.size(); ++i) {
        QVERIFY(raised[i] > raised[i - 1]); // the latest value each time
        const qint64 apart = raisedAt[i] - raisedAt[i - 1];
        QVERIFY2(apart >= (pacing - 1ms) / 1ns,
                 qPrintable(QStringLiteral("Changes %1 ns apart").arg(apart)));
    }
    QVERIFY(firstAtOnce); // a turn starts without delay
    if (pacing < gap) {
        QCOMPARE(raised.size(), steps);
        QCOMPARE(atOnce, steps);
    } else {
        QVERIFY2(
            raised.size() < steps,
            qPrintable(QStringLiteral("%1 Changes for %2 steps").arg(raised.size()).arg(steps)));
        QVERIFY(beforeLast >= 2); // it follows the hand while turning, not only at the end
    }
}

void TestKnob::knobPendingChange_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("value"); // what the held-back Change carries

    QTest::newRow("flushed") << "flush" << 127;
    QTest::newRow("focus leaves") << "focus out" << 127;
    QTest::newRow("set from code") << "setValue" << 200;
}

void TestKnob::knobPendingChange()
{
    QFETCH(QString, then);
    QFETCH(int, value);

    ServoKnob knob;
    knob.setPacing(10s);
    QSignalSpy changes(&knob, &Knob::Change);
    QTest::keyClick(&knob, Qt::Key_Up);
    QCOMPARE(changes.count(), 1); // the first step of a turn goes at once
    QTest::keyClick(&knob, Qt::Key_Up);
    QCOMPARE(changes.count(), 1);
    QVERIFY(knob.changePending());
    QCOMPARE(knob.value(), 127);

    if (then == QLatin1String("flush")) {
        knob.flushChange();
    } else if (then == QLatin1String("focus out")) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&knob, &out);
    } else {
        knob.setValue(value);
    }
    QCOMPARE(changes.count(), 2);
    QCOMPARE(knob.value(), value);
    QVERIFY(!knob.changePending());
    knob.flushChange();
    knob.setValue(value - 1); // code is never paced
    QCOMPARE(changes.count(), 3);
}

void TestKnob::knobAccessible()
{
    ServoKnob knob;
    knob.setAccessibleName(QStringLiteral("Servo 3"));

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&knob);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Dial);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Servo 3"));
    QAccessibleValueInterface *value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 125);
    QCOMPARE(value->minimumValue().toInt(), 25);
    QCOMPARE(value->maximumValue().toInt(), 225);

    QSignalSpy changes(&knob, &Knob::Change);
    value->setCurrentValue(180);
    QCOMPARE(knob.value(), 180);
    QCOMPARE(changes.count(), 1);
}

QTEST_MAIN(TestKnob)
#include "tst_knob.moc"
