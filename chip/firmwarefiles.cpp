// SPDX-License-Identifier: MIT
#include "chip/firmwarefiles.h"

#include "settings/portsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace board
{
namespace
{
// A PIC16F84's 1K words, as Intel hex, are some 3 KB; more is not an image.
constexpr qint64 kMostImageBytes = 1 << 20;

QString whatItIs(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}
} // namespace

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
        if (image.findsRate || image.rate == uint32_t(kDefaultBitRate))
            return image.path;
    }
    return {};
}

std::optional<QByteArray> readFirmwareFile(const QString &path, QString *why)
{
    // Non-blocking, so that opening a pipe with no writer or a serial
    // device does not wait; what it is is looked at before any read.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("cannot read the firmware image %1: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    QByteArray contents;
    struct stat st {
    };
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        *why = QStringLiteral("cannot read the firmware image %1: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISREG(st.st_mode)) {
        *why =
            QStringLiteral("%1 is %2, not a firmware image file").arg(path, whatItIs(st.st_mode));
    } else if (st.st_size > kMostImageBytes) {
        *why = QStringLiteral("%1 is too big to be a PIC16F84 image").arg(path);
    } else {
        contents.resize(qsizetype(st.st_size));
        ssize_t n = 0;
        qsizetype got = 0;
        while (got < contents.size() &&
               ((n = ::read(fd, contents.data() + got, size_t(contents.size() - got))) > 0 ||
                (n < 0 && errno == EINTR)))
            got += n > 0 ? n : 0;
        contents.truncate(got);
        if (n < 0)
            *why = QStringLiteral("cannot read the firmware image %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        else if (!isIntelHex(contents))
            *why = QStringLiteral("%1 is not an Intel hex file").arg(path);
        else
            ok = true;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return contents;
}

bool isIntelHex(const QByteArray &contents)
{
    bool ended = false;
    for (const QByteArray &raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (ended || !line.startsWith(':') || line.size() < 11 || line.size() % 2 == 0)
            return false;
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        if (bytes.size() * 2 != line.size() - 1 || bytes.size() != uint8_t(bytes[0]) + 5)
            return false;
        uint8_t sum = 0;
        for (const char b : bytes)
            sum += uint8_t(b);
        if (sum != 0)
            return false;
        ended = bytes[3] == 1;
    }
    return ended;
}

} // namespace board
