// SPDX-License-Identifier: MIT
#include "twin/firmwarelog.h"

#include "chip/autoimage.h"
#include "chip/firmwarefiles.h"
#include "twin/firmwareboard.h"

#include <cstdio>

namespace board
{
namespace
{
void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
} // namespace

FirmwareLog::FirmwareLog(FirmwareBoard &board) : m_board(board)
{
    // The mismatch once each time it begins or changes, not with every
    // line report.
    const auto mismatch = [this] {
        const QString why = m_board.mismatch();
        if (!why.isEmpty() && why != m_saidMismatch)
            print(QStringLiteral("mismatch: ") + why);
        m_saidMismatch = why;
    };
    const auto image = [this, mismatch] {
        const FirmwareImage &image = m_board.image();
        print(QStringLiteral("firmware %1 (%2)").arg(image.path, rateText(image)));
        if (image.findsRate)
            print(kFindsRateNote);
        if (const std::optional<AutoState> state = m_board.autoState())
            print(QStringLiteral("%1 %2")
                      .arg(m_board.simulated(), 0, 'f', 6)
                      .arg(autoStateText(*state)));
        mismatch();
    };
    const auto line = [this, mismatch] {
        print(QStringLiteral("line %1").arg(describeLine(m_board.line())));
        mismatch();
    };
    print(QStringLiteral("clock 0 at %1 ns monotonic, simulated time %2 s behind it")
              .arg(board.wallZeroNs())
              .arg(FirmwareBoard::kDelaySeconds));
    image();
    line();
    connect(&board, &FirmwareBoard::imageChanged, this, image);
    connect(&board, &FirmwareBoard::lineChanged, this, line);
    connect(&board, &FirmwareBoard::autoStateChanged, this, [this](double at) {
        print(QStringLiteral("%1 %2").arg(at, 0, 'f', 6).arg(autoStateText(*m_board.autoState())));
    });
    connect(&board, &FirmwareBoard::pulse, this, [](double at, int servo, int width, int period) {
        print(QStringLiteral("%1 servo #%2 width %3 us period %4")
                  .arg(at, 0, 'f', 6)
                  .arg(servo + 1)
                  .arg(width)
                  .arg(period ? QStringLiteral("%1 us").arg(period) : QStringLiteral("none yet")));
    });
    connect(&board, &FirmwareBoard::lagChanged, this, [this](bool behind, double seconds) {
        print(behind ? QStringLiteral("%1 behind the wall clock by %2 s")
                           .arg(m_board.simulated(), 0, 'f', 6)
                           .arg(seconds, 0, 'f', 3)
                     : QStringLiteral("%1 caught up with the wall clock")
                           .arg(m_board.simulated(), 0, 'f', 6));
    });
}

FirmwareLog::~FirmwareLog()
{
    print(QStringLiteral("clock %1 s simulated, at most %2 s behind, gpsim at %3x real time")
              .arg(m_board.simulated(), 0, 'f', 6)
              .arg(m_board.mostBehind(), 0, 'f', 3)
              .arg(m_board.speed(), 0, 'f', 1));
}

} // namespace board
