// SPDX-License-Identifier: MIT
#include "board/commandline.h"

#include "board/modes.h"
#include "chip/firmwarefiles.h"
#include "settings/portsettings.h"
#include "settings/printable.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

namespace board
{
namespace
{

// A command line the board does not take.
constexpr int kUsageError = 2;
// A board that cannot start as asked.
constexpr int kCannotStart = 1;

// QApplication's own options, taken out of the arguments by it later, as in
// every Qt program.
const char *const kQtValueOptions[] = {"platform",     "display",    "geometry",
                                       "style",        "stylesheet", "qwindowgeometry",
                                       "qwindowtitle", "title",      "session"};

const QString kFirmwareOption = QStringLiteral("--firmware");

// --firmware [FILE.hex]
QCommandLineOption firmwareOption()
{
    return QCommandLineOption(
        QStringLiteral("firmware"),
        QStringLiteral("Run the board's own firmware in a simulated PIC16F84: --firmware "
                       "[FILE.hex]. Without a file, the image that finds the rate itself, "
                       "else the one for %1 bit/s, from those that came with the board.")
            .arg(kDefaultBitRate));
}

// The arguments with --firmware's file taken out of them (into *file, empty
// when none was given), for a parser that knows only options with a value
// and options without. The word after --firmware is its file unless it is a
// long option: "-x.hex" is a file.
QStringList takeFirmwareFile(const QStringList &arguments, QString *file)
{
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (i > 0 && arg.startsWith(kFirmwareOption + QLatin1Char('='))) {
            *file = arg.mid(kFirmwareOption.size() + 1);
            out << kFirmwareOption;
        } else if (i > 0 && arg == kFirmwareOption) {
            out << arg;
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")) &&
                arguments[i + 1] != QLatin1String("-h") && arguments[i + 1] != QLatin1String("-v"))
                *file = arguments[++i];
        } else {
            out << arg;
        }
    }
    return out;
}

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int refuse(const QString &why)
{
    const QString name = QCoreApplication::applicationName();
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                      .arg(name, printable(why)));
    return kUsageError;
}

int cannotStart(const QString &why)
{
    print(stderr,
          QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), printable(why)));
    return kCannotStart;
}

// The image --firmware names, or the one that came with the board; empty,
// with the reason, when there is none.
QString firmwarePath(const QString &given, QString *why)
{
    if (!given.isEmpty())
        return given;
    const QString here = QCoreApplication::applicationDirPath();
    const QString found = defaultFirmware(here);
    if (found.isEmpty()) {
        *why = QStringLiteral("no firmware image beside the board (in %1 or %2); name one: "
                              "--firmware FILE.hex")
                   .arg(QDir::cleanPath(here + QStringLiteral("/firmware")),
                        QDir::cleanPath(here + QStringLiteral("/../share/quorvane/firmware")));
    }
    return found;
}

} // namespace

std::optional<int> readCommandLine(int argc, char *argv[], Options *options)
{
    // A core application parses without a display; it is gone before the
    // real one starts.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-board"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A virtual servo board: the far end of a serial line for Quorvane."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("No window: one line per command on standard "
                                                "output, errors on standard error."));
    const QCommandLineOption linkName(QStringLiteral("link"),
                                      QStringLiteral("Run under another link name (default: "
                                                     "board), and so another COM number."),
                                      QStringLiteral("NAME"), QStringLiteral("board"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("The board's bit rate; other rates garble what "
                                                 "arrives. Without it, any rate is taken."),
                                  QStringLiteral("R"));
    const QCommandLineOption firmware(firmwareOption());
    parser.addOptions({help, version, log, linkName, rate, firmware});
    for (const char *name : kQtValueOptions) {
        QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    // --firmware's file is optional, which the parser cannot express.
    QString firmwareFile;
    if (!parser.parse(takeFirmwareFile(QCoreApplication::arguments(), &firmwareFile)))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1'.")
                          .arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(rate) && parser.isSet(firmware))
        return refuse(QStringLiteral("--rate and --firmware do not go together: the firmware "
                                     "receives at the rate it was built for"));
    options->log = parser.isSet(log);
    options->linkName = parser.value(linkName);
    if (parser.isSet(rate)) {
        bool ok = false;
        options->rate = parser.value(rate).toUInt(&ok);
        if (!ok || options->rate == 0)
            return refuse(QStringLiteral("--rate takes a bit rate, such as 9600"));
    }
    if (parser.isSet(firmware)) {
        // Checked before the board makes its link or takes a number: a board
        // that cannot run its image leaves nothing behind.
        QString why;
        options->firmware = firmwarePath(firmwareFile, &why);
        if (options->firmware.isEmpty())
            return cannotStart(why);
        if (!readFirmwareFile(options->firmware, &why))
            return refuse(why);
        if (!firmwareSupported(&why))
            return cannotStart(why);
    }
    return std::nullopt;
}

} // namespace board
