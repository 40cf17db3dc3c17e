// SPDX-License-Identifier: MIT
// What an unplugged or wrongly set up line does to the fixed-rate images in
// gpsim: two seconds of each kind of noise, many seeds, while servo #3 holds a
// position. For every seed the frame holds and every pulse is a position's
// width; hum and fast toggling store nothing, the held servo never moves, and
// what does get through (slow toggling, commands at another rate) stays within
// a small total per image. The counts are printed; stores are seen on the pins
// as changes of width (a lower bound: one a frame at most).
//
// The full table, 24 runs a kind (tens of minutes):
//   QUORVANE_NOISE_RUNS=24 QTEST_FUNCTION_TIMEOUT=3600000 build/tests/tst_firmware_noise
#include "picsim.h"

#include <QTest>

#include <map>

using namespace picsim;

namespace
{
constexpr int64_t kNoise = 2000000; // 2 s
constexpr int kHeld = 2, kHeldAt = 95;

// QUORVANE_NOISE_RUNS sets the runs per kind and rate (24 for the full table).
int runsPerKind()
{
    const int n = qEnvironmentVariableIntValue("QUORVANE_NOISE_RUNS");
    return n > 0 ? n : 8;
}

// The most positions all kinds together may store at each rate, over 24 runs
// a kind; scaled down for fewer runs.
int totalLimit(int rate)
{
    switch (rate) {
    case 300:
        return 0;
    case 1200:
        return 1;
    case 2400:
        return 1;
    case 4800:
        return 8;
    default:
        return 5;
    }
}

// The rates next to `rate` among the images', and 115200 bit/s.
QList<int> foreignRates(int rate)
{
    const QList<int> rates{300, 1200, 2400, 4800, 9600, 19200};
    const int i = int(rates.indexOf(rate));
    QList<int> out;
    if (i > 0)
        out << rates[i - 1];
    out << rates[i + 1] << 115200;
    return out;
}

struct Count {
    int stored = 0;    // changes of width seen on the pins, the first pulse of a servo included
    int started = 0;   // servos without a command that began to pulse
    int heldMoved = 0; // runs where the held servo's width changed
};

// Judges one run: every pulse a position's width, the frame exact; counts what was stored.
QString judge(const Run &run, Count *count)
{
    if (const QString f = frameFault(run); !f.isEmpty())
        return f;
    bool moved = false;
    for (int pin = 0; pin < 8; ++pin) {
        int width = pin == kHeld ? widthFor(kHeldAt) : 0;
        count->started += pin != kHeld && !run.pins[pin].isEmpty();
        for (const Pulse &p : run.pulses(pin)) {
            if (p.width < widthFor(25) || p.width > widthFor(225) ||
                (p.width - widthFor(25)) % 5 != 0)
                return QStringLiteral("RB%1: a pulse of %2 cycles").arg(pin).arg(p.width);
            count->stored += p.width != width;
            moved |= pin == kHeld && p.width != widthFor(kHeldAt);
            width = p.width;
        }
    }
    count->heldMoved += moved;
    return {};
}

std::map<int, int> g_totals; // per rate, over every kind
} // namespace

class TestFirmwareNoise : public QObject
{
    Q_OBJECT

private slots:
    void noiseTable_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind :
             {"hum", "drifting hum", "hum pairs", "slow toggling", "fast toggling",
              "slower neighbour", "faster neighbour", "115200 bit/s"})
            QTest::newRow(kind) << QString(kind);
    }
    void noiseTable()
    {
        QFETCH(QString, kind);
        QList<int> rates, seeds;
        QVector<Job> jobs;
        for (const int rate : builtRates()) {
            const QList<int> foreign = foreignRates(rate);
            int other = 0;
            if (kind == "slower neighbour")
                other = rate == 300 ? 0 : foreign.first();
            else if (kind == "faster neighbour")
                other = foreign[foreign.size() - 2];
            else if (kind == "115200 bit/s")
                other = 115200;
            if (kind == "slower neighbour" && other == 0)
                continue; // nothing slower than 300 bit/s is made
            for (int seed = 1; seed <= runsPerKind(); ++seed) {
                Ra0Waveform line(rate);
                const int64_t t =
                    line.send(kFrame / 2, QByteArray{char(kHeld), char(kHeldAt)}) + kFrame;
                if (other)
                    addCommandsAt(&line, other, seed, t, t + kNoise);
                else if (kind == "hum")
                    addNoise(&line, Noise::Hum, seed, t, t + kNoise);
                else if (kind == "drifting hum")
                    addNoise(&line, Noise::DriftingHum, seed, t, t + kNoise);
                else if (kind == "hum pairs")
                    addNoise(&line, Noise::HumPairs, seed, t, t + kNoise);
                else
                    addNoise(&line, kind == "fast toggling" ? Noise::Fast : Noise::Slow, seed, t,
                             t + kNoise);
                rates << rate;
                seeds << seed;
                jobs.append({hexFor(rate), line, t + kNoise + 2 * kFrame});
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        QStringList faults;
        std::map<int, Count> counts;
        for (int i = 0; i < runs.size(); ++i) {
            const QString fault = runs[i].ok ? judge(runs[i], &counts[rates[i]]) : runs[i].error;
            if (!fault.isEmpty())
                faults << QStringLiteral("%1 bit/s, seed %2: %3")
                              .arg(rates[i])
                              .arg(seeds[i])
                              .arg(fault);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        for (const auto &[rate, c] : counts) {
            qInfo("%5d bit/s, %-16s %d runs of 2 s: %d stored, %d idle servos started, held "
                  "servo moved in %d runs",
                  rate, qPrintable(kind + ":"), runsPerKind(), c.stored, c.started, c.heldMoved);
            g_totals[rate] += c.stored;
        }
        for (const auto &[rate, c] : counts) {
            QVERIFY2(c.heldMoved == 0,
                     qPrintable(QStringLiteral("%1 bit/s: the held servo moved").arg(rate)));
            if (kind.contains("hum") || kind == "fast toggling")
                QVERIFY2(c.stored == 0 && c.started == 0,
                         qPrintable(QStringLiteral("%1 bit/s: %2 stored %3")
                                        .arg(rate)
                                        .arg(kind)
                                        .arg(c.stored)));
        }
    }

    // Runs after the table: what all kinds stored together at each rate.
    void totalsWithinLimits()
    {
        if (g_totals.empty())
            QSKIP("the noise table did not run");
        QStringList over;
        for (const auto &[rate, total] : g_totals) {
            // The limits are for 24 runs a kind; fewer runs get a share, rounded up.
            const int limit = (totalLimit(rate) * runsPerKind() + 23) / 24;
            qInfo("%5d bit/s: %d stored over all kinds (at most %d)", rate, total, limit);
            if (total > limit)
                over << QStringLiteral("%1 bit/s: %2 stored, at most %3")
                            .arg(rate)
                            .arg(total)
                            .arg(limit);
        }
        QVERIFY2(over.isEmpty(), qPrintable(over.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestFirmwareNoise)
#include "tst_firmware_noise.moc"
