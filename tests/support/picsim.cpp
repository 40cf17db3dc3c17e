// SPDX-License-Identifier: MIT
#include "picsim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace picsim
{

namespace
{
using board::kCyclesPerSecond;
constexpr int kTimeLimitMs = 60000; // ten times a long run; catches a hang only
constexpr qint64 kOutputCap = 1 << 20;

QString script(const Ra0Waveform &line, int64_t cycles)
{
    QString s;
    QTextStream out(&s);
    out << "frequency " << qint64(board::kClockHz) << "\n"
        << "module library libgpsim_modules.so\n";
    for (int pin = 0; pin < 8; ++pin) {
        // Plain file names: the recorder cuts a name at its first dot after a folder.
        out << "module load FileRecorder rb" << pin << "\n"
            << "node nb" << pin << "\n"
            << "attach nb" << pin << " portb" << pin << " rb" << pin << ".pin\n"
            << "rb" << pin << ".digital = true\n"
            << "rb" << pin << ".file = \"rb" << pin << ".rec\"\n";
    }
    // An empty edge list is a syntax error: hold the line idle with a point past the end.
    out << "stimulus asynchronous_stimulus\ninitial_state 0\nstart_cycle 0\n{";
    if (line.edges().isEmpty())
        out << " " << cycles + 1 << ",0";
    for (int i = 0; i < line.edges().size(); ++i) {
        const Edge &e = line.edges()[i];
        out << (i ? "," : "") << (i % 8 == 0 ? "\n" : " ") << e.cycle << "," << e.level;
    }
    out << " }\nname line\nend\nnode nra\nattach nra porta0 line\n"
        << "break c " << cycles << "\nrun\n";
    // The recorders write out only when their file changes.
    for (int pin = 0; pin < 8; ++pin)
        out << "rb" << pin << ".file = \"/dev/null\"\n";
    out << "quit\n";
    return s;
}

bool readRecording(const QString &path, QVector<Edge> *edges)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    int level = 0;
    bool any = false;
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        if (fields.size() != 2)
            continue;
        any = true;
        // Each change is written twice: as a logic level and as a voltage.
        if (fields[1] != "0" && fields[1] != "1")
            continue;
        const int now = fields[1].toInt();
        if (now != level)
            edges->append({fields[0].toLongLong(), now});
        level = now;
    }
    return any; // the pin's first level is always there when the run got going
}
} // namespace

Run simulate(const QString &hexPath, const Ra0Waveform &line, int64_t cycles)
{
    Run run;
    QTemporaryDir dir;
    if (!dir.isValid() || !QFile::copy(hexPath, dir.filePath("firmware.hex"))) {
        run.error = "cannot copy " + hexPath;
        return run;
    }
    QFile scriptFile(dir.filePath("run.stc"));
    if (!scriptFile.open(QIODevice::WriteOnly) ||
        scriptFile.write(script(line, cycles).toLatin1()) < 0) {
        run.error = "cannot write the script";
        return run;
    }
    scriptFile.close();

    QProcess gpsim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    gpsim.setProcessEnvironment(env);
    gpsim.setWorkingDirectory(dir.path());
    gpsim.setProcessChannelMode(QProcess::MergedChannels);
    gpsim.start(QUORVANE_GPSIM, {"-i", "-p", "p16f84", "firmware.hex", "-c", "run.stc"});
    if (!gpsim.waitForStarted()) {
        run.error = "gpsim did not start";
        return run;
    }
    QByteArray output;
    const QDeadlineTimer deadline(kTimeLimitMs);
    while (gpsim.state() != QProcess::NotRunning && !deadline.hasExpired() &&
           output.size() < kOutputCap) {
        gpsim.waitForReadyRead(200);
        output += gpsim.readAll();
    }
    if (gpsim.state() != QProcess::NotRunning) {
        gpsim.kill();
        gpsim.waitForFinished(5000);
        run.error = (output.size() >= kOutputCap ? "gpsim kept printing" : "gpsim did not end") +
                    QString(" (a script error leaves it at its prompt):\n") +
                    QString::fromLocal8Bit(output.left(2048));
        return run;
    }
    output += gpsim.readAll();
    // gpsim stops at a watchdog reset: a path through the loop without clrwdt.
    if (output.contains("WDT expired")) {
        run.error = "the watchdog reset the chip:\n" + QString::fromLocal8Bit(output.right(1024));
        return run;
    }
    if (!output.contains("cycle break")) {
        run.error = "gpsim did not run to the end:\n" + QString::fromLocal8Bit(output.left(2048));
        return run;
    }
    for (int pin = 0; pin < 8; ++pin) {
        if (!readRecording(dir.filePath(QStringLiteral("rb%1.rec").arg(pin)), &run.pins[pin])) {
            run.error = QStringLiteral("nothing recorded on RB%1").arg(pin);
            return run;
        }
    }
    run.ok = true;
    return run;
}

QVector<Run> simulateAll(const QVector<Job> &jobs)
{
    QVector<Run> runs(jobs.size());
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int i = next++; i < jobs.size(); i = next++)
            runs[i] = simulate(jobs[i].hexPath, jobs[i].line, jobs[i].cycles);
    };
    const int n = std::max(1, std::min(int(std::thread::hardware_concurrency()), int(jobs.size())));
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back(worker);
    for (std::thread &t : threads)
        t.join();
    return runs;
}

QStringList faultsOf(const QVector<Job> &jobs, const QStringList &names,
                     const QVector<Check> &checks)
{
    const QVector<Run> runs = simulateAll(jobs);
    QStringList faults;
    for (int i = 0; i < runs.size(); ++i) {
        const QString fault = runs[i].ok ? checks[i](runs[i]) : runs[i].error;
        if (!fault.isEmpty())
            faults << names[i] + ": " + fault;
    }
    return faults;
}

void addNoise(Ra0Waveform *line, Noise kind, int seed, int64_t from, int64_t to)
{
    std::mt19937 random(seed);
    auto uniform = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(random);
    };
    // Up to `spread` us of chatter before `at`, then `level` from there on.
    auto cross = [&](int64_t at, int64_t spread, int level) {
        for (int64_t t = at - uniform(0, spread); t < at; t += uniform(2, 60))
            line->set(t, int(uniform(0, 1)));
        line->set(at, level);
    };
    int level = 0;
    if (kind == Noise::Hum) {
        for (int64_t at = from; at < to; at += 10000) {
            level ^= 1;
            // Up to 600 us of chatter around each crossing, then the new level.
            for (int64_t t = at - uniform(0, 300); t < at + 300; t += uniform(2, 60))
                line->set(t, int(uniform(0, 1)));
            line->set(at + 300, level);
        }
    } else if (kind == Noise::DriftingHum) {
        // A high half-wave lasts 10 ms + drift, the low one 10 ms - drift.
        int64_t drift = uniform(-3000, 3000);
        for (int64_t t = from; t < to;) {
            drift = std::clamp<int64_t>(drift + uniform(-300, 300), -3500, 3500);
            level ^= 1;
            cross(t + 300, 600, level);
            t += 10000 + (level ? drift : -drift);
        }
    } else if (kind == Noise::HumPairs) {
        for (int64_t t = from + uniform(0, 20000); t + 40000 < to; t += uniform(20000, 60000)) {
            cross(t, 100, 1);
            cross(t += uniform(7000, 8000), 100, 0);
            cross(t += uniform(10000, 15000), 100, 1);
            cross(t += uniform(6000, 7500), 100, 0);
        }
    } else {
        const int64_t longest = kind == Noise::Fast ? 40 : 2500;
        for (int64_t t = from; t < to; t += uniform(2, longest))
            line->set(t, level ^= 1);
    }
    line->set(to, 0);
}

void addCommandsAt(Ra0Waveform *line, int bitsPerSecond, int seed, int64_t from, int64_t to)
{
    std::mt19937 random(seed);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    Ra0Waveform other(uint32_t(bitsPerSecond), 1.0);
    double t = double(from);
    while (t + 16 * 20 * other.bitCycles() < double(to)) {
        for (int n = uniform(1, 16); n > 0; --n) {
            for (const int byte : {uniform(0, 7), uniform(25, 225)})
                t = other.sendCharacter(t, uint8_t(byte));
        }
        t += uniform(0, 10000);
    }
    for (const Edge &e : other.edges())
        line->set(e.cycle, e.level);
    line->set(to, 0);
}

QString hexFor(int bitsPerSecond)
{
    return QStringLiteral(QUORVANE_FIRMWARE_DIR "/quorvane-servo-%1.hex").arg(bitsPerSecond);
}

QString autoHex()
{
    return QStringLiteral(QUORVANE_FIRMWARE_AUTO_HEX);
}

QList<int> builtRates()
{
    QList<int> rates;
    for (const QString &r : QStringLiteral(QUORVANE_FIRMWARE_RATES).split(','))
        rates.append(r.toInt());
    return rates;
}

QString frameFault(const Run &run)
{
    for (int pin = 0; pin < 8; ++pin) {
        const QVector<Pulse> pulses = run.pulses(pin);
        for (int i = 1; i < pulses.size(); ++i) {
            if (pulses[i].rise - pulses[i - 1].rise != kFrame) {
                return QStringLiteral("RB%1 rose at %2 and %3")
                    .arg(pin)
                    .arg(pulses[i - 1].rise)
                    .arg(pulses[i].rise);
            }
        }
    }
    return {};
}

} // namespace picsim
