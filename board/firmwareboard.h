// SPDX-License-Identifier: MIT
#pragma once

#include "board/autoimage.h"
#include "board/firmwarefiles.h"
#include "board/line.h"
#include "board/linereader.h"
#include "board/pinwatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace board
{

class FirmwareSim;

// The board with its firmware in the simulator, in real time: the bytes the
// program sends arrive on RA0 as the board's input sees them, at the cycle
// they would arrive, and the servo pins are measured as a servo would.
// Simulated time runs a fixed delay behind the wall clock, so that a byte is
// in hand before the cycle its start bit is due.
class FirmwareBoard : public QObject
{
    Q_OBJECT
public:
    // Null with the reason in *why when the simulator cannot start or the file
    // cannot be loaded.
    static std::unique_ptr<FirmwareBoard> start(int master, const QString &hexPath, QString *why);
    ~FirmwareBoard() override;

    // Another image for the chip, which starts again from reset: the servos
    // have no pulse until it gives them one.
    bool load(const QString &hexPath, QString *why);

    QString hexPath() const { return m_hexPath; }
    const FirmwareImage &image() const { return m_image; }
    // For the image that finds the rate, its receiver's state as its
    // registers tell it; nothing for a fixed-rate image.
    std::optional<AutoState> autoState() const { return m_autoState; }
    // Empty when the image can receive what the line carries, else what
    // differs (both rates when they do).
    QString mismatch() const { return imageMismatch(m_line, m_image); }
    const LineSettings &line() const { return m_line; }
    const PinWatch &pin(int servo) const { return m_pins[size_t(servo)]; }
    // Simulated seconds since the board started.
    double simulated() const;
    // How far simulated time trails where it should be, in seconds.
    double behind() const { return m_behind; }
    // The most it has trailed so far.
    double mostBehind() const { return m_mostBehind; }
    // How fast the simulator runs when let loose: simulated seconds per
    // second spent simulating, since the board started.
    double speed() const;
    // The wall clock's zero: CLOCK_MONOTONIC in nanoseconds when simulated
    // time was -kDelaySeconds, for tools that line the board's times up
    // with their own.
    qint64 wallZeroNs() const { return m_wallZeroNs; }

    // Simulated time trails the wall clock by this much when all is well.
    static constexpr double kDelaySeconds = 0.02;
    // More behind than this is reported.
    static constexpr double kBehindSeconds = 0.05;

signals:
    void lineChanged();
    void imageChanged();
    // The image that finds the rate began measuring, locked or went on
    // probation; at simulated seconds.
    void autoStateChanged(double at);
    // A servo's pulse came out another width: seconds of simulated time,
    // servo 0-7, width and frame period in µs (period 0 before the second pulse).
    void pulse(double at, int servo, int widthUs, int periodUs);
    // Simulated time is more than kBehindSeconds behind (when it falls behind,
    // then once a second while it stays there), or has caught up again.
    void lagChanged(bool behind, double seconds);

private:
    FirmwareBoard(int master);
    void take(const QByteArray &bytes, const LineSettings &line, qint64 lastNs, qint64 byteNs);
    void flush(qint64 atNs);
    void step();
    int64_t cycleAt(qint64 ns) const;
    AutoState readAutoState() const;
    void lookAtAutoState();

    QElapsedTimer m_clock;
    LineReader m_reader;
    std::unique_ptr<FirmwareSim> m_sim;
    QString m_hexPath;
    FirmwareImage m_image;
    std::optional<AutoState> m_autoState;
    int64_t m_loadedAt = 0; // the cycle the image was loaded at
    LineSettings m_line;
    std::array<PinWatch, 8> m_pins;
    struct Change {
        int64_t cycle;
        int servo;
        int widthUs;
        int periodUs;
    };
    std::vector<Change> m_changes; // in this run, told after it
    double m_lineFree = 0;         // the cycle the line is idle again
    qint64 m_holdUntilNs = 0;      // simulated time stops at m_lineFree until then
    std::deque<int64_t> m_starts;  // start bits yet to come, by cycle
    int m_level = 0;               // RA0 as last driven
    QTimer m_tick;
    QTimer m_linePoll;
    double m_behind = 0;
    double m_mostBehind = 0;
    bool m_reportedBehind = false;
    qint64 m_lagSaidNs = 0;
    double m_busySeconds = 0;
    qint64 m_wallZeroNs = 0;
};

} // namespace board
