// SPDX-License-Identifier: MIT
// What the board tells of its firmware image: a line it cannot receive, and
// the state the image that finds the rate keeps in its registers.
#include "board/autoimage.h"
#include "board/firmwarefiles.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(board::LineSettings)

namespace
{
board::LineSettings line(uint32_t rate, int stopBits = 1, bool rtsCts = false)
{
    board::LineSettings l;
    l.bitRate = rate;
    l.stopBits = stopBits;
    l.rtsCts = rtsCts;
    return l;
}
} // namespace

class TestBoardImage : public QObject
{
    Q_OBJECT

private slots:
    void aMismatchNamesBothRates_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<board::LineSettings>("settings");
        QTest::addColumn<QString>("mismatch");
        QTest::newRow("the image's rate") << "quorvane-servo-1200.hex" << line(1200) << "";
        QTest::newRow("another rate") << "quorvane-servo-1200.hex" << line(9600)
                                      << "line 9600 bit/s, the image takes 1200 bit/s";
        QTest::newRow("not opened yet") << "quorvane-servo-1200.hex" << line(0) << "";
        QTest::newRow("two stop bits") << "quorvane-servo-9600.hex" << line(9600, 2)
                                       << "the image takes 8N1 with no flow control";
        QTest::newRow("rate and flow control")
            << "quorvane-servo-300.hex" << line(1200, 1, true)
            << "line 1200 bit/s, the image takes 300 bit/s; the image takes 8N1 with no flow "
               "control";
        QTest::newRow("a rate the auto image finds")
            << "quorvane-servo-auto.hex" << line(4800) << "";
        QTest::newRow("one it does not")
            << "quorvane-servo-auto.hex" << line(19200)
            << "line 19200 bit/s, the image finds 300, 1200, 2400, 4800 or 9600 bit/s";
        QTest::newRow("an image of unknown rate") << "mine.hex" << line(19200) << "";
    }
    void aMismatchNamesBothRates()
    {
        QFETCH(QString, image);
        QFETCH(board::LineSettings, settings);
        QFETCH(QString, mismatch);
        QCOMPARE(board::imageMismatch(settings, board::firmwareImage("/x/" + image)), mismatch);
    }

    void theAutoImagesStateFromItsRegisters_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("rateShift");
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("state");
        const int measuring = 1 << board::autoimage::kMeasuringBit;
        QTest::newRow("measuring") << measuring << 3 << 0 << "measuring the rate";
        QTest::newRow("measuring, other flags")
            << (measuring | 0x13) << 0 << 3 << "measuring the rate";
        QTest::newRow("locked at 9600") << 0 << 0 << 0 << "locked at 9600 bit/s";
        QTest::newRow("locked at 4800") << 0x04 << 1 << 1 << "locked at 4800 bit/s";
        QTest::newRow("locked at 2400") << 0 << 2 << 2 << "locked at 2400 bit/s";
        QTest::newRow("locked at 1200") << 0 << 3 << 0 << "locked at 1200 bit/s";
        QTest::newRow("locked at 300") << 0 << 5 << 0 << "locked at 300 bit/s";
        QTest::newRow("on probation") << 0 << 3 << 3 << "on probation at 1200 bit/s";
        QTest::newRow("a shift it never sets")
            << 0 << 4 << 0 << "locked at a rate it does not name";
    }
    void theAutoImagesStateFromItsRegisters()
    {
        QFETCH(int, flags);
        QFETCH(int, rateShift);
        QFETCH(int, errors);
        QFETCH(QString, state);
        QCOMPARE(board::autoStateText(
                     board::autoState(uint8_t(flags), uint8_t(rateShift), uint8_t(errors))),
                 state);
    }

    // The board reads the image's registers at fixed addresses: the ones the
    // assembler gives the image's names today.
    void theRegistersAreWhereTheImageKeepsThem()
    {
#ifndef QUORVANE_GPASM
        QSKIP("gpasm not found: the firmware is not built");
#else
        QTemporaryDir dir;
        QProcess gpasm;
        gpasm.setWorkingDirectory(dir.path());
        const QString source = QStringLiteral(QUORVANE_AUTO_ASM);
        gpasm.start(QUORVANE_GPASM, {"-q", "-I", QFileInfo(source).absolutePath(), "-o",
                                     dir.filePath("auto.hex"), source});
        QVERIFY(gpasm.waitForFinished(60000));
        QCOMPARE(gpasm.exitCode(), 0);
        QFile listing(dir.filePath("auto.lst"));
        QVERIFY(listing.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(listing.readAll());
        const auto symbol = [&text](const char *name) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^%1 +([0-9A-F]{8})$").arg(name),
                                   QRegularExpression::MultilineOption)
                    .match(text);
            return m.hasMatch() ? m.captured(1).toInt(nullptr, 16) : -1;
        };
        QCOMPARE(symbol("flags"), board::autoimage::kFlags);
        QCOMPARE(symbol("F_DET"), board::autoimage::kMeasuringBit);
        QCOMPARE(symbol("optv"), board::autoimage::kRateShift);
        QCOMPARE(symbol("errn"), board::autoimage::kErrors);
#endif
    }
};

QTEST_GUILESS_MAIN(TestBoardImage)
#include "tst_boardimage.moc"
