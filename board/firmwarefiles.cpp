// SPDX-License-Identifier: MIT
#include "board/firmwarefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace board
{
namespace
{
constexpr uint32_t kProgramDefaultRate = 1200;
}

FirmwareImage firmwareImage(const QString &path)
{
    FirmwareImage image;
    image.path = path;
    image.name = QFileInfo(path).fileName();
    static const QRegularExpression pattern(QStringLiteral("^quorvane-servo-(auto|\\d+)\\.hex$"));
    const QRegularExpressionMatch match = pattern.match(image.name);
    if (match.hasMatch()) {
        if (match.captured(1) == QLatin1String("auto"))
            image.findsRate = true;
        else
            image.rate = match.captured(1).toUInt();
    }
    return image;
}

QString rateText(const FirmwareImage &image)
{
    if (image.findsRate)
        return QStringLiteral("finds the rate itself");
    if (image.rate)
        return QStringLiteral("%1 bit/s").arg(image.rate);
    return QStringLiteral("rate not in its name");
}

QList<FirmwareImage> firmwareImages(const QString &boardDir)
{
    QList<FirmwareImage> images;
    for (const QString &folder : {boardDir + QStringLiteral("/firmware"),
                                  boardDir + QStringLiteral("/../share/quorvane/firmware")}) {
        const QFileInfoList files = QDir(folder).entryInfoList(
            {QStringLiteral("quorvane-servo-*.hex")}, QDir::Files | QDir::Readable);
        for (const QFileInfo &file : files) {
            const FirmwareImage image = firmwareImage(file.canonicalFilePath());
            if (image.rate || image.findsRate)
                images << image;
        }
        // The build tree's images, when there, are the ones just built.
        if (!images.isEmpty())
            break;
    }
    std::sort(images.begin(), images.end(), [](const FirmwareImage &a, const FirmwareImage &b) {
        return a.findsRate != b.findsRate ? a.findsRate : a.rate < b.rate;
    });
    return images;
}

QString defaultFirmware(const QString &boardDir)
{
    for (const FirmwareImage &image : firmwareImages(boardDir)) {
        if (image.findsRate || image.rate == kProgramDefaultRate)
            return image.path;
    }
    return {};
}

} // namespace board
