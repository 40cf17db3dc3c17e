// SPDX-License-Identifier: MIT
// How far the servo trails the hand: from the end of a quick turn of a knob to
// its final command off the wire, in command times (20 bit times), with the
// knob paced to the line and with every step sent. The real main window and
// its handler, the real port layer on a pseudo-terminal whose far end reads at
// the line rate; the user's keys and mouse moves are synthesised events.
#include "ptyfarend.h"
#include "serial/portroutines.h"
#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "storerig.h"
#include "ui/frmmain.h"
#include "ui/knob.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Input { Keys, Drag };

constexpr int kKeySteps = 100;
constexpr auto kKeyGap = 5ms;
constexpr double kDragStepDegrees = 4.0; // 75 moves over the 300-degree sweep
constexpr auto kDragGap = 8ms;

// Runs the event loop until t, as the user interface does between two events.
void runUntil(Clock::time_point t)
{
    const auto left = t - Clock::now();
    if (left <= Clock::duration::zero()) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(left), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

void mouse(Knob &knob, QEvent::Type type, double degrees)
{
    const QPointF centre(knob.width() / 2.0, knob.height() / 2.0);
    const double radius = 0.4 * std::min(knob.width(), knob.height());
    const double rad = degrees * M_PI / 180.0;
    const QPointF at = centre + QPointF(radius * std::cos(rad), -radius * std::sin(rad));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, knob.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&knob, &event);
}

// Turns the knob as the user would; returns when the last step was given.
Clock::time_point turn(Knob &knob, Input input)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point last;
    if (input == Input::Keys) {
        for (int i = 0; i < kKeySteps; ++i) {
            runUntil(start + i * kKeyGap);
            last = Clock::now();
            QTest::keyClick(&knob, Qt::Key_Right);
        }
        return last;
    }
    // From the bottom-left end of the sweep, clockwise round the centre to
    // the bottom-right end.
    mouse(knob, QEvent::MouseButtonPress, 240.0);
    const int moves = int(std::lround(300.0 / kDragStepDegrees));
    for (int i = 1; i <= moves; ++i) {
        runUntil(start + i * kDragGap);
        last = Clock::now();
        mouse(knob, QEvent::MouseMove, 240.0 - kDragStepDegrees * i);
    }
    mouse(knob, QEvent::MouseButtonRelease, 240.0 - 300.0);
    return last;
}

void BM_TurnToWire(benchmark::State &state, Input input, int rate, bool paced)
{
    PtyFarEnd far;
    StoreRig rig({{1, far.path()}});
    PortConfig config;
    frmMain window(rig.makePort(), config);
    if (!window.reopenPort(rate, 1)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    SetPortTimeouts(window.MSComm1(), rate);
    Knob &knob = *window.Knob1;
    if (!paced)
        knob.setPacing(0us);

    const std::chrono::duration<double> commandTime = servo::commandTime(rate);
    const int quietMs = std::max(100, int(4000 * commandTime.count()));
    const int start = input == Input::Keys ? 100 : knob.minimum();
    const int final = input == Input::Keys ? start + kKeySteps : knob.maximum();
    double sum = 0, worst = 0, pairs = 0;
    for (auto _ : state) {
        knob.setValue(start);
        far.waitQuiet(quietMs, 10000);
        far.clear();

        const Clock::time_point end = turn(knob, input);
        // A loaded machine can leave the line quiet for a while mid-way.
        const PtyFarEnd::Pair last{0, uint8_t(final)};
        const Clock::time_point giveUp = Clock::now() + 10s;
        std::vector<PtyFarEnd::Pair> sent;
        do {
            far.waitQuiet(quietMs, 10000);
            sent = far.pairs();
        } while ((sent.empty() || !(sent.back() == last)) && Clock::now() < giveUp);
        if (sent.empty() || !(sent.back() == last)) {
            state.SkipWithError("the final position did not reach the wire last");
            return;
        }
        const std::chrono::duration<double> lag = far.bytes().back().at - end;
        state.SetIterationTime(lag.count());
        const double inCommands = lag / commandTime;
        sum += inCommands;
        worst = std::max(worst, inCommands);
        pairs += sent.size();
    }
    const double n = double(state.iterations());
    state.counters["cmd_times"] = sum / n;
    state.counters["worst_cmd_times"] = worst;
    state.counters["pairs"] = pairs / n;
    // The target: two command times and 20 ms.
    state.counters["target_cmd_times"] = 2.0 + 0.020 / commandTime.count();
}

void registerAll()
{
    const std::pair<const char *, Input> inputs[] = {{"keys", Input::Keys}, {"drag", Input::Drag}};
    for (const auto &[name, input] : inputs) {
        for (const int rate : {300, 1200, 2400, 9600, 115200}) {
            for (const bool paced : {true, false}) {
                const std::string label = std::string("turn_to_wire/") + name + "/" +
                                          std::to_string(rate) + (paced ? "/paced" : "/unpaced");
                benchmark::RegisterBenchmark(label.c_str(), BM_TurnToWire, input, rate, paced)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(5);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
