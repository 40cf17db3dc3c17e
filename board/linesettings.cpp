// SPDX-License-Identifier: MIT
#include "board/linesettings.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace board
{

LineSettings readLineSettings(int fd)
{
    return LineSettings{readTermiosState(fd).value_or(TermiosState{})};
}

bool setBoardLine(int fd, uint32_t bitRate)
{
    struct termios2 tio {
    };
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    tio.c_ispeed = tio.c_ospeed = bitRate;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

bool formatMatches(const LineSettings &line)
{
    return line.dataBits == 8 && line.parity == 'N' && line.stopBits == 1 && !line.rtsCts &&
           !line.xonXoff;
}

bool lineMatches(const LineSettings &line, uint32_t boardRate)
{
    return formatMatches(line) && (boardRate == 0 || line.bitRate == boardRate);
}

bool lineOpened(const LineSettings &line)
{
    return line.bitRate != 0;
}

QString describeLine(const LineSettings &line)
{
    if (!lineOpened(line))
        return QStringLiteral("not opened yet");
    QString flow = QStringLiteral("no flow control");
    if (line.rtsCts && line.xonXoff)
        flow = QStringLiteral("RTS/CTS and XON/XOFF");
    else if (line.rtsCts)
        flow = QStringLiteral("RTS/CTS");
    else if (line.xonXoff)
        flow = QStringLiteral("XON/XOFF");
    return QStringLiteral("%1 bit/s, %2%3%4, %5")
        .arg(line.bitRate)
        .arg(line.dataBits)
        .arg(QLatin1Char(line.parity))
        .arg(line.stopBits)
        .arg(flow);
}

QString mismatch(const LineSettings &line, uint32_t boardRate)
{
    QStringList why;
    if (!lineOpened(line))
        return {};
    if (!formatMatches(line))
        why << QStringLiteral("the board takes 8N1 with no flow control");
    if (boardRate != 0 && line.bitRate != boardRate)
        why << QStringLiteral("the board runs at %1 bit/s").arg(boardRate);
    return why.join(QStringLiteral("; "));
}

QString imageMismatch(const LineSettings &line, const FirmwareImage &image)
{
    if (!lineOpened(line))
        return {};
    QStringList why;
    if (image.findsRate && std::find(std::begin(kAutoRates), std::end(kAutoRates), line.bitRate) ==
                               std::end(kAutoRates)) {
        QStringList rates;
        for (const uint32_t rate : kAutoRates)
            rates << QString::number(rate);
        const QString last = rates.takeLast();
        why << QStringLiteral("line %1 bit/s, the image finds %2 or %3 bit/s")
                   .arg(line.bitRate)
                   .arg(rates.join(QStringLiteral(", ")), last);
    } else if (image.rate && line.bitRate != image.rate)
        why << QStringLiteral("line %1 bit/s, the image takes %2 bit/s")
                   .arg(line.bitRate)
                   .arg(image.rate);
    if (!formatMatches(line))
        why << QStringLiteral("the image takes 8N1 with no flow control");
    return why.join(QStringLiteral("; "));
}

} // namespace board
