// SPDX-License-Identifier: MIT
// What one knob change costs the user-interface thread: from the knob's value
// to both bytes in the port's queue, through a real read-out and a real port
// open on a pseudo-terminal at 115200 bit/s.
#include "ptyfarend.h"
#include "serial/portroutines.h"
#include "serial/serialcommport.h"
#include "servo/servocommand.h"
#include "storerig.h"
#include "ui/servoio.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace
{

// The far end reads at the line rate, so the queue runs full: the handler
// then also pays for dropping the oldest command, the dearest path it has.
void BM_ServoCommand(benchmark::State &state)
{
    PtyFarEnd far;
    StoreRig rig({{1, far.path()}});
    SerialCommPort port(&rig.map, servo::kCommandSize);
    if (!fncInitializeComPort(port, 115200, 1)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QLineEdit text;
    LineEditReadout readout(&text);
    PortOutput output(port);
    int value = 25;
    for (auto _ : state) {
        servo::sendServoCommand(2, value, readout, output);
        value = value == 225 ? 25 : value + 1;
    }
    state.counters["line_fraction_115200"] =
        benchmark::Counter(double(state.iterations()) * 173.6e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall time, not CPU time: a handler that waited on the line would show here.
BENCHMARK(BM_ServoCommand)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
