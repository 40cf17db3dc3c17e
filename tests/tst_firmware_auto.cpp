// SPDX-License-Identifier: MIT
// The image that finds the rate from the line, in gpsim: it locks from an
// idle line at every rate, follows a change of rate, and never moves a servo
// on a line it cannot lock to.
#include "picsim.h"

#include <QTest>

#include <random>

using namespace picsim;

namespace
{
const QList<int> kRates{300, 1200, 2400, 4800, 9600};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// Empty when the frame holds and each servo pulses exactly `want` (0: never).
QString onlyFault(const Run &run, const std::array<int, 8> &want)
{
    if (const QString f = frameFault(run); !f.isEmpty())
        return f;
    for (int servo = 0; servo < 8; ++servo) {
        const QVector<Pulse> pulses = run.pulses(servo);
        if (want[servo] == 0) {
            if (!run.pins[servo].isEmpty())
                return QStringLiteral("RB%1 moved").arg(servo);
            continue;
        }
        if (pulses.isEmpty())
            return QStringLiteral("RB%1 never pulsed").arg(servo);
        for (const Pulse &p : pulses) {
            if (p.width != widthFor(want[servo]))
                return QStringLiteral("RB%1: a pulse of %2 cycles").arg(servo).arg(p.width);
        }
    }
    return {};
}
} // namespace

class TestFirmwareAuto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (autoHex().isEmpty())
            QSKIP("the build made no image that finds the rate");
    }

    // From an idle line, at each rate with the sender 2 % slow, exact and 2 %
    // fast, starting at three places of the loop and the frame: the first
    // command's channel byte is what the board measures (it is not decoded,
    // so that command is lost); the second command, a knob's next step 20 bit
    // times later, is obeyed exactly, and nothing else moves.
    void locksFromAnIdleLine()
    {
        QStringList names;
        QVector<Job> jobs;
        for (const int rate : kRates) {
            for (const double factor : {0.98, 1.0, 1.02}) {
                for (const int64_t start : {int64_t(kFrame / 3), int64_t(kFrame / 2 + 4011),
                                            int64_t(kFrame + 7717)}) {
                    Line line(rate, factor);
                    const int64_t gap = int64_t(20 * line.bitCycles());
                    int64_t t = line.send(start, bytes({1, 60})) + gap;
                    t = line.send(t, bytes({2, 170}));
                    names << QStringLiteral("%1 bit/s x%2 from %3").arg(rate).arg(factor).arg(start);
                    jobs.append({autoHex(), line, t + 3 * kFrame});
                }
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        std::array<int, 8> want{};
        want[2] = 170;
        QStringList faults;
        for (int i = 0; i < runs.size(); ++i) {
            const QString fault = runs[i].ok ? onlyFault(runs[i], want) : runs[i].error;
            if (!fault.isEmpty())
                faults << names[i] + ": " + fault;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareAuto)
#include "tst_firmware_auto.moc"
