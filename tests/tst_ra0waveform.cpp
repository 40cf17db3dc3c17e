// SPDX-License-Identifier: MIT
// The waveform RA0 sees: a character's bits at a rate, inverted by the
// board's input, as the board program and the firmware tests both put it.
#include "chip/ra0waveform.h"

#include <QTest>

using board::CharacterFormat;
using board::Edge;
using board::Ra0Waveform;

using Edges = QVector<Edge>;
Q_DECLARE_METATYPE(CharacterFormat)

namespace board
{
bool operator==(const Edge &a, const Edge &b)
{
    return a.cycle == b.cycle && a.level == b.level;
}
} // namespace board

namespace QTest
{
template <> char *toString(const Edges &edges)
{
    QByteArray text;
    for (const Edge &e : edges)
        text += QByteArray::number(e.cycle) + ":" + QByteArray::number(e.level) + " ";
    return qstrdup(text.constData());
}
} // namespace QTest

class TestRa0Waveform : public QObject
{
    Q_OBJECT

private slots:
    void characterBits_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<CharacterFormat>("format");
        QTest::addColumn<QString>("bits"); // start bit first, 1 for mark

        QTest::newRow("8N1, least significant first") << 0x01 << CharacterFormat{} << "0100000001";
        QTest::newRow("8N1 zero") << 0x00 << CharacterFormat{} << "0000000001";
        QTest::newRow("8N1 all ones") << 0xFF << CharacterFormat{} << "0111111111";
        QTest::newRow("7E1, odd ones: parity 1")
            << 0x07 << CharacterFormat{7, 'E', 1} << "0111000011";
        QTest::newRow("7O1, odd ones: parity 0")
            << 0x07 << CharacterFormat{7, 'O', 1} << "0111000001";
        QTest::newRow("8M2: mark parity, two stops")
            << 0x00 << CharacterFormat{8, 'M', 2} << "000000000111";
        QTest::newRow("8S1: space parity") << 0xFF << CharacterFormat{8, 'S', 1} << "01111111101";
        QTest::newRow("no stop bit") << 0x80 << CharacterFormat{8, 'N', 0} << "000000001";
    }
    void characterBits()
    {
        QFETCH(int, byte);
        QFETCH(CharacterFormat, format);
        QFETCH(QString, bits);
        QString got;
        for (const bool mark : board::characterBits(uint8_t(byte), format))
            got += mark ? '1' : '0';
        QCOMPARE(got, bits);
    }

    // RA0 reads the line inverted: idle and mark low, start bit and space high.
    void edges_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("badStop");
        QTest::addColumn<Edges>("edges");
        QTest::addColumn<qint64>("end");

        // 10000 bit/s: 100 cycles a bit.
        QTest::newRow("0x00: start and data high, stop low")
            << 10000 << QByteArray(1, 0) << false << Edges{{1000, 1}, {1900, 0}} << qint64(2000);
        QTest::newRow("0xFF: only the start bit is high")
            << 10000 << QByteArray(1, char(0xFF)) << false << Edges{{1000, 1}, {1100, 0}}
            << qint64(2000);
        QTest::newRow("0x55: every bit the other level")
            << 10000 << QByteArray(1, 0x55) << false
            << Edges{{1000, 1}, {1100, 0}, {1200, 1}, {1300, 0}, {1400, 1},
                     {1500, 0}, {1600, 1}, {1700, 0}, {1800, 1}, {1900, 0}}
            << qint64(2000);
        QTest::newRow("two bytes back to back")
            << 10000 << QByteArray("\xFF\xFF", 2) << false
            << Edges{{1000, 1}, {1100, 0}, {2000, 1}, {2100, 0}} << qint64(3000);
        QTest::newRow("a bad stop bit stays high, then the line goes idle")
            << 10000 << QByteArray(1, char(0xFF)) << true
            << Edges{{1000, 1}, {1100, 0}, {1900, 1}, {2000, 0}} << qint64(2000);
        // 1200 bit/s: 833.3 cycles a bit, each edge on the nearest cycle.
        QTest::newRow("1200 bit/s rounds each bit to its cycle")
            << 1200 << QByteArray(1, char(0xFE)) << false << Edges{{1000, 1}, {2667, 0}}
            << qint64(9333);
    }
    void edges()
    {
        QFETCH(int, rate);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, badStop);
        QFETCH(Edges, edges);
        QFETCH(qint64, end);
        Ra0Waveform wave(uint32_t(rate), 1.0);
        QCOMPARE(wave.level(), 0); // idle
        const int64_t ended =
            badStop ? wave.sendBadStop(1000, uint8_t(bytes[0])) : wave.send(1000, bytes);
        QCOMPARE(wave.edges(), edges);
        QCOMPARE(ended, end);
        QCOMPARE(wave.level(), 0);
    }

    // A rate factor sends fast or slow; the edges taken are gone from the wave.
    void rateAndTaking()
    {
        Ra0Waveform fast(10000, 1.25);
        QCOMPARE(fast.bitCycles(), 80.0);
        fast.send(0, QByteArray(1, 0));
        QCOMPARE(fast.takeEdges(), (Edges{{0, 1}, {720, 0}}));
        QVERIFY(fast.edges().isEmpty());
        QCOMPARE(fast.sendCharacter(800.5, 0xFF), 1600.5);
        QCOMPARE(fast.edges(), (Edges{{801, 1}, {881, 0}}));
    }
};

QTEST_GUILESS_MAIN(TestRa0Waveform)
#include "tst_ra0waveform.moc"
