// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace board
{

// A firmware image for the board's chip, as the build names them:
// quorvane-servo-<rate>.hex, or quorvane-servo-auto.hex for the image that
// finds the rate itself.
struct FirmwareImage {
    QString path;
    QString name;      // the file's name
    uint32_t rate = 0; // bit/s, 0 when the name gives none
    bool findsRate = false;
};

FirmwareImage firmwareImage(const QString &path);
// "1200 bit/s", "finds the rate itself", "rate not in its name"
QString rateText(const FirmwareImage &image);

// The images that came with the board: beside it in the build tree
// (firmware/) and in the installed tree (../share/quorvane/firmware/ from
// the board's bin/), by rate, the auto-rate image first.
QList<FirmwareImage> firmwareImages(const QString &boardDir);
// The image that finds the rate itself if there is one, else the one for the
// program's default rate; empty when neither is there.
QString defaultFirmware(const QString &boardDir);

// What a user of the image that finds the rate must know.
inline const QString kFindsRateNote =
    QStringLiteral("the image finds the rate from the first command after power-up and obeys "
                   "from the second");
// The rates the image that finds the rate can find.
inline constexpr uint32_t kAutoRates[] = {300, 1200, 2400, 4800, 9600};

// An image's contents: only from a readable regular file holding Intel hex.
// Never waits: a named pipe or a device is refused, with the reason in *why.
std::optional<QByteArray> readFirmwareFile(const QString &path, QString *why);
// Every line a record with a good checksum, the last one the end-of-file
// record.
bool isIntelHex(const QByteArray &contents);

} // namespace board
