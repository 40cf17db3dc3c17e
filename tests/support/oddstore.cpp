// SPDX-License-Identifier: MIT
#include "oddstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace oddstore
{
namespace
{

QString linkTo(const QString &target, const QString &path)
{
    return QFile::link(target, path) ? QString() : QStringLiteral("cannot make a link");
}

// A device node of the test's own. As root the test makes a private copy of
// /dev/null, so that a faulty save replacing it cannot harm the machine; an
// unprivileged save could not replace /dev/null itself.
QString deviceNode(const QString &folder)
{
    if (::geteuid() != 0)
        return QStringLiteral("/dev/null");
    const QString path = folder + QStringLiteral("/device");
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        return {};
    return path;
}

} // namespace

QString make(Kind kind, const QString &path, const QByteArray &content)
{
    const QString folder = QFileInfo(path).absolutePath();
    const auto writeFile = [&](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       f.write(content) == content.size()
                   ? QString()
                   : QStringLiteral("cannot write ") + file;
    };
    switch (kind) {
    case Kind::RegularFile:
        return writeFile(path);
    case Kind::LinkToFile: {
        const QString target = folder + QStringLiteral("/target.ini");
        const QString failed = writeFile(target);
        return failed.isEmpty() ? linkTo(target, path) : failed;
    }
    case Kind::Folder:
        return QDir().mkpath(path) ? QString() : QStringLiteral("cannot make a folder");
    case Kind::NamedPipe:
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0
                   ? QString()
                   : QStringLiteral("cannot make a named pipe");
    case Kind::DanglingLink:
        return linkTo(folder + QStringLiteral("/missing.ini"), path);
    case Kind::LinkToDevice: {
        const QString device = deviceNode(folder);
        return device.isEmpty() ? QStringLiteral("cannot make a device node")
                                : linkTo(device, path);
    }
    }
    return QStringLiteral("unknown kind");
}

QString snapshot(const QString &folder)
{
    QString text;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {
        };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        text += QStringLiteral("%1 mode %2 inode %3 size %4 changed %5.%6")
                    .arg(name)
                    .arg(st.st_mode, 0, 8)
                    .arg(st.st_ino)
                    .arg(st.st_size)
                    .arg(st.st_mtim.tv_sec)
                    .arg(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode))
            text += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        if (S_ISREG(st.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                text += QStringLiteral(" holds ") + QString::fromLatin1(f.readAll().toHex());
        }
        if (S_ISDIR(st.st_mode))
            text += QStringLiteral(" [") + snapshot(path) + QStringLiteral("]");
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace oddstore
