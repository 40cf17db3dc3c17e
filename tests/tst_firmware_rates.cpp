// SPDX-License-Identifier: MIT
// The board's firmware at every rate the build makes, in gpsim: commands back
// to back with the sender's clock off, and how far off it may be.
#include "firmwarechecks.h"
#include "picsim.h"

#include <QTest>

#include <algorithm>

using namespace picsim;
using namespace firmwarechecks;

class TestFirmwareRates : public QObject
{
    Q_OBJECT

private slots:
    // Every rate the build makes: each servo exact at both ends and the middle,
    // and commands back to back for all eight in turn, three rounds, with the
    // sender's clock 2 % off either way. Each case is its own gpsim run, run
    // side by side.
    void rateTable()
    {
        QStringList names;
        QVector<Job> jobs;
        QVector<Check> checks;
        for (const int rate : builtRates()) {
            for (const int position : {25, 125, 225}) {
                QByteArray all;
                for (const int servo : {3, 0, 7, 5, 1, 6, 2, 4})
                    all += bytes({servo, position});
                Ra0Waveform line(rate);
                const int64_t sent = line.send(kFrame / 3, all);
                names << QStringLiteral("%1 bit/s, all at %2").arg(rate).arg(position);
                jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                checks.append([position](const Run &run) {
                    return endsFault(run, std::array<int, 8>{}, allAt(position));
                });
            }
            for (const double factor : {0.98, 1.0, 1.02}) {
                Ra0Waveform line(rate, factor);
                const int64_t sent = line.send(kFrame / 2, burstStream());
                names << QStringLiteral("%1 bit/s burst, sender x%2").arg(rate).arg(factor);
                jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                checks.append(burstFault);
            }
        }
        const QStringList faults = faultsOf(jobs, names, checks);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // How far the sender's rate may be off before a burst goes wrong, at each
    // rate, in steps of 0.5 %. The board's resonator adds up to 0.5 % to the
    // PC's 2 %, so 2.5 % either way must hold, at 8 start phases (the burst
    // starting 11 cycles later each time, across a pass of the loop); the rest
    // is printed as the margin. QUORVANE_MARGIN_PHASES=8 scans at all 8 phases
    // (slow; 1 by default).
    void receiveMargin()
    {
        constexpr int kSteps = 16; // up to 8 %
        constexpr int kHold = 5;   // 2.5 %
        constexpr int kPhases = 8;
        const int scanPhases =
            std::clamp(qEnvironmentVariableIntValue("QUORVANE_MARGIN_PHASES"), 1, kPhases);
        struct Case {
            int rate;
            int step; // signed, in 0.5 % of the sender's rate
        };
        QVector<Case> cases;
        QVector<Job> jobs;
        for (const int rate : builtRates()) {
            for (int step = -kSteps; step <= kSteps; ++step) {
                const int phases = std::abs(step) == kHold ? kPhases : scanPhases;
                for (int phase = 0; phase < phases && step != 0; ++phase) {
                    Ra0Waveform line(rate, 1.0 + step * 0.005);
                    const int64_t sent = line.send(kFrame / 2 + 11 * phase, burstStream());
                    cases.append({rate, step});
                    jobs.append({hexFor(rate), line, sent + 3 * kFrame});
                }
            }
        }
        const QVector<Run> runs = simulateAll(jobs);
        for (const int rate : builtRates()) {
            int slow = kSteps + 1, fast = kSteps + 1; // first failing step each side
            for (int i = 0; i < runs.size(); ++i) {
                if (cases[i].rate != rate)
                    continue;
                QVERIFY2(runs[i].ok, qPrintable(runs[i].error));
                if (burstFault(runs[i]).isEmpty())
                    continue;
                if (cases[i].step < 0)
                    slow = std::min(slow, -cases[i].step);
                else
                    fast = std::min(fast, cases[i].step);
            }
            qInfo("%d bit/s: bursts fail from %s slow and from %s fast (scanned at %d of 8 start "
                  "phases)",
                  rate,
                  qPrintable(slow > kSteps ? QStringLiteral("beyond 8 %")
                                           : QStringLiteral("%1 %").arg(slow * 0.5)),
                  qPrintable(fast > kSteps ? QStringLiteral("beyond 8 %")
                                           : QStringLiteral("%1 %").arg(fast * 0.5)),
                  scanPhases);
            QVERIFY2(slow > kHold && fast > kHold, "a burst failed within 2.5 %");
        }
    }
};

QTEST_GUILESS_MAIN(TestFirmwareRates)
#include "tst_firmware_rates.moc"
