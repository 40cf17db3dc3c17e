// SPDX-License-Identifier: MIT
// The virtual board's decoder: byte streams in, commands and error counts out.
#include "board/decoder.h"

#include <QTest>

class TestBoardDecoder : public QObject
{
    Q_OBJECT

private slots:
    void streams_data()
    {
        // Bytes in hex; "??" is a byte received under mismatched line settings.
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("commands"); // channel:position, in order
        QTest::addColumn<int>("errors");
        QTest::addColumn<bool>("midCommand");

        QTest::newRow("nothing") << ""
                                 << "" << 0 << false;
        QTest::newRow("clean pairs, both ends of the range") << "00 19 07 E1 02 8C"
                                                             << "0:25 7:225 2:140" << 0 << false;
        QTest::newRow("the same command twice") << "04 7D 04 7D"
                                                << "4:125 4:125" << 0 << false;
        QTest::newRow("position lost: the next channel byte starts over") << "02 05 8C"
                                                                          << "5:140" << 1 << false;
        QTest::newRow("a position below 8 is a channel byte") << "01 07 64"
                                                              << "7:100" << 1 << false;
        QTest::newRow("a low position above 7 still completes") << "01 08"
                                                                << "1:8" << 0 << false;
        QTest::newRow("channel byte lost: its position is skipped") << "00 64 C8 02 8C"
                                                                    << "0:100 2:140" << 1 << false;
        QTest::newRow("garbage before the first channel byte") << "FF 80 19 08 01 C8"
                                                               << "1:200" << 4 << false;
        QTest::newRow("position 226 is out of range, 225 is not") << "03 E2 03 E1"
                                                                  << "3:225" << 1 << false;
        QTest::newRow("after a bad position, skipped to the next channel byte")
            << "03 FF E6 64 05 64"
            << "5:100" << 3 << false;
        QTest::newRow("stream cut between the two bytes") << "01 64 06"
                                                          << "1:100" << 0 << true;
        QTest::newRow("cut, then the writer starts afresh") << "01 64 06 03 80"
                                                            << "1:100 3:128" << 1 << false;
        QTest::newRow("garbled bytes are errors, not decoded") << "?? ?? 02 8C"
                                                               << "2:140" << 2 << false;
        QTest::newRow("a garbled byte breaks off a command") << "02 ?? 8C 02 8C"
                                                             << "2:140" << 2 << false;
        QTest::newRow("a garbled byte that looks like a channel byte") << "?? 8C 00 19"
                                                                       << "0:25" << 2 << false;
    }

    void streams()
    {
        QFETCH(QString, stream);
        QFETCH(QString, commands);
        QFETCH(int, errors);
        QFETCH(bool, midCommand);

        board::Decoder decoder;
        QStringList got;
        int errorSteps = 0;
        for (const QString &b : stream.split(' ', Qt::SkipEmptyParts)) {
            const board::Step step =
                b == "??" ? decoder.garbled() : decoder.feed(uint8_t(b.toUInt(nullptr, 16)));
            if (step.kind == board::Step::Kind::Command)
                got << QStringLiteral("%1:%2").arg(step.command.channel).arg(step.command.position);
            else if (step.kind == board::Step::Kind::Error)
                ++errorSteps;
        }
        QCOMPARE(got.join(' '), commands);
        QCOMPARE(decoder.commands(), int(got.size()));
        QCOMPARE(decoder.errors(), errors);
        QCOMPARE(errorSteps, errors);
        QCOMPARE(decoder.midCommand(), midCommand);
    }

    void errorsSayWhatWasLost_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("lostChannel"); // -1: no channel byte lost

        QTest::newRow("lost position") << "03 06" << int(board::Fault::LostPosition) << 3;
        QTest::newRow("too high") << "05 E2" << int(board::Fault::PositionTooHigh) << 5;
        QTest::newRow("not a channel") << "C8" << int(board::Fault::NotAChannel) << -1;
        QTest::newRow("garbled mid-command") << "07 ??" << int(board::Fault::Garbled) << 7;
        QTest::newRow("garbled between commands") << "??" << int(board::Fault::Garbled) << -1;
    }

    void errorsSayWhatWasLost()
    {
        QFETCH(QString, stream);
        QFETCH(int, fault);
        QFETCH(int, lostChannel);

        board::Decoder decoder;
        board::Step last;
        for (const QString &b : stream.split(' '))
            last = b == "??" ? decoder.garbled() : decoder.feed(uint8_t(b.toUInt(nullptr, 16)));
        QCOMPARE(int(last.kind), int(board::Step::Kind::Error));
        QCOMPARE(int(last.fault), fault);
        QCOMPARE(last.channelLost, lostChannel >= 0);
        if (lostChannel >= 0)
            QCOMPARE(int(last.command.channel), lostChannel);
    }
};

QTEST_APPLESS_MAIN(TestBoardDecoder)
#include "tst_boarddecoder.moc"
