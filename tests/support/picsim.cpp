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

// The pins float from a reset until the firmware's first instructions drive them.
constexpr int64_t kFloating = kResetCycles + 50;

QString script(const Ra0Waveform &line, int64_t cycles, const Chip &chip)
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
    out << " }\nname line\nend\nnode nra\nattach nra porta0 line\n";
    if (!chip.resets.isEmpty()) {
        out << "stimulus asynchronous_stimulus\ninitial_state 1\nstart_cycle 0\n{";
        for (int i = 0; i < chip.resets.size(); ++i)
            out << (i ? ", " : " ") << chip.resets[i] << ",0, " << chip.resets[i] + kResetCycles
                << ",1";
        out << " }\nname mclr\nend\nnode nmclr\nattach nmclr MCLR mclr\n";
    }
    // Every write to EECON1 is logged (a set WR bit starts an EEPROM write),
    // and every write to the watched registers.
    out << "log on writes.log\nlog w eecon1\n";
    for (const int reg : chip.watched)
        out << "log w " << reg << "\n";
    out << "break c " << cycles << "\n";
    // gpsim halts at each reset; one run more goes on from there.
    for (int i = 0; i <= chip.resets.size(); ++i)
        out << "run\n";
    out << "dump e\n";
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

// The pins are recorded low from each reset until the firmware drives them.
void clipResets(QVector<Edge> *edges, const QVector<int64_t> &resets)
{
    for (const int64_t r : resets) {
        QVector<Edge> kept;
        int level = 0, raw = 0;
        auto put = [&](int64_t at, int to) {
            if (to != level)
                kept.append({at, to}), level = to;
        };
        for (const Edge &e : *edges) {
            raw = e.cycle < r + kFloating ? e.level : raw;
            if (e.cycle < r)
                put(e.cycle, e.level);
            else if (e.cycle >= r + kFloating)
                break;
        }
        put(r, 0);
        put(r + kFloating, raw);
        for (const Edge &e : *edges) {
            if (e.cycle >= r + kFloating)
                put(e.cycle, e.level);
        }
        *edges = kept;
    }
}

// The 64 bytes of "dump e": rows of an address and 16 hex bytes.
QByteArray eepromDump(const QByteArray &output)
{
    QByteArray bytes;
    for (const QByteArray &raw : output.split('\n')) {
        const QList<QByteArray> f = raw.simplified().split(' ');
        if (f.size() < 17 || !f[0].endsWith(':') || f[0].size() != 5)
            continue;
        for (int i = 1; i <= 16; ++i)
            bytes.append(char(f[i].toInt(nullptr, 16)));
    }
    return bytes.right(kEepromSize);
}

// The chip's EEPROM as Intel hex data records at 0x2100 (word addresses; the
// hex file counts bytes, two per word, the high one 0).
QByteArray eepromRecords(const QByteArray &eeprom)
{
    QByteArray out;
    for (int at = 0; at < eeprom.size(); at += 8) {
        const QByteArray part = eeprom.mid(at, 8);
        const int address = 0x4200 + 2 * at;
        QByteArray record;
        record.append(char(2 * part.size())).append(char(address >> 8)).append(char(address));
        record.append('\0');
        for (const char c : part)
            record.append(c).append('\0');
        int sum = 0;
        for (const char c : record)
            sum += uint8_t(c);
        record.append(char(-sum));
        out += ":" + record.toHex().toUpper() + "\n";
    }
    return out;
}

// gpsim's log: each logged instruction's line starts with its cycle, and
// the writes it made follow ("  Wrote: 0x0097 to REG029(0x0029) was ...").
void readLog(const QByteArray &log, const QVector<int> &watched, Run *run)
{
    run->eepromWrites = int(log.count("bsf\teecon1,1"));
    int64_t cycle = -1;
    for (const QByteArray &line : log.split('\n')) {
        bool ok = false;
        if (line.startsWith("0x")) {
            cycle = line.left(line.indexOf(' ')).toLongLong(&ok, 16);
            if (!ok)
                cycle = -1;
            continue;
        }
        const QByteArray text = line.trimmed();
        const int open = text.indexOf('('), close = text.indexOf(')');
        if (!text.startsWith("Wrote: ") || open < 0 || close < open)
            continue;
        const int reg = text.mid(open + 1, close - open - 1).toInt(&ok, 16);
        if (!ok || !watched.contains(reg))
            continue;
        const int value = text.mid(7, text.indexOf(' ', 7) - 7).toInt(&ok, 16);
        if (ok)
            run->writes.append({cycle, reg, value});
    }
}

} // namespace

Run simulate(const QString &hexPath, const Ra0Waveform &line, int64_t cycles, const Chip &chip)
{
    Run run;
    QTemporaryDir dir;
    QFile image(hexPath);
    QByteArray hex = image.open(QIODevice::ReadOnly) ? image.readAll() : QByteArray();
    // An EEPROM the image brings is replaced; the end record comes last.
    const int end = hex.indexOf(":00000001FF");
    QFile copy(dir.filePath("firmware.hex"));
    if (!dir.isValid() || end < 0 || !copy.open(QIODevice::WriteOnly)) {
        run.error = "cannot copy " + hexPath;
        return run;
    }
    QByteArray eeprom = chip.eeprom.left(kEepromSize);
    eeprom.append(QByteArray(kEepromSize - eeprom.size(), char(0xFF)));
    hex.insert(end, eepromRecords(eeprom));
    copy.write(hex);
    copy.close();
    QFile scriptFile(dir.filePath("run.stc"));
    if (!scriptFile.open(QIODevice::WriteOnly) ||
        scriptFile.write(script(line, cycles, chip).toLatin1()) < 0) {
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
        clipResets(&run.pins[pin], chip.resets);
    }
    run.eeprom = eepromDump(output);
    QFile log(dir.filePath("writes.log"));
    if (log.open(QIODevice::ReadOnly))
        readLog(log.readAll(), chip.watched, &run);
    run.ok = true;
    return run;
}

QVector<Run> simulateAll(const QVector<Job> &jobs)
{
    QVector<Run> runs(jobs.size());
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int i = next++; i < jobs.size(); i = next++)
            runs[i] = simulate(jobs[i].hexPath, jobs[i].line, jobs[i].cycles, jobs[i].chip);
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

int registerOf(const QString &hexPath, const QString &symbol)
{
    if (!hexPath.endsWith(QStringLiteral(".hex")))
        return -1;
    QFile f(hexPath.chopped(4) + QStringLiteral(".lst"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The symbol table at the end: a name, then its value in hex.
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        bool ok = false;
        if (fields.size() == 2 && fields[0] == symbol.toLatin1()) {
            const int value = fields[1].toInt(&ok, 16);
            if (ok)
                return value;
        }
    }
    return -1;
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
