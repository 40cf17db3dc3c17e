// SPDX-License-Identifier: MIT
#include "ui/frmabout.h"
#include "ui/frmpicsch.h"
#include "ui/twips.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <vector>

namespace
{

// What the block structure of a GIF file says, plus the colour indices of
// its first image in row order.
struct GifFacts {
    QByteArray signature;
    int width = 0;
    int height = 0;
    bool globalTable = false;
    int tableBits = 0;
    QList<QRgb> palette;
    int extensions = 0;
    bool graphicControl = false;
    bool transparentFlag = false;
    int transparentIndex = -1;
    int images = 0;
    bool interlaced = false;
    bool trailer = false;
    QByteArray indices;
    QString error;
};

QByteArray decodeLzw(const QByteArray &data, int minCodeSize, QString &error)
{
    const int clear = 1 << minCodeSize;
    const int endOfInfo = clear + 1;
    std::vector<int> prefix(4096, -1);
    std::vector<uchar> suffix(4096), first(4096);
    for (int i = 0; i < clear; ++i)
        suffix[i] = first[i] = uchar(i);

    QByteArray out;
    QByteArray run;
    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    quint32 bits = 0;
    int bitCount = 0;
    for (const char byte : data) {
        bits |= quint32(uchar(byte)) << bitCount;
        bitCount += 8;
        while (bitCount >= codeSize) {
            const int code = int(bits & ((1u << codeSize) - 1));
            bits >>= codeSize;
            bitCount -= codeSize;
            if (code == clear) {
                codeSize = minCodeSize + 1;
                next = clear + 2;
                previous = -1;
                continue;
            }
            if (code == endOfInfo)
                return out;
            if (previous < 0) {
                if (code >= clear) {
                    error = QStringLiteral("first code is not a root");
                    return out;
                }
                out.append(char(code));
                previous = code;
                continue;
            }
            if (code > next) {
                error = QStringLiteral("code out of sequence");
                return out;
            }
            if (next < 4096) {
                prefix[next] = previous;
                suffix[next] = code < next ? first[code] : first[previous];
                first[next] = first[previous];
                ++next;
                if (next == (1 << codeSize) && codeSize < 12)
                    ++codeSize;
            }
            run.clear();
            for (int c = code; c >= 0; c = prefix[c])
                run.prepend(char(suffix[c]));
            out.append(run);
            previous = code;
        }
    }
    error = QStringLiteral("no end-of-information code");
    return out;
}

QByteArray deinterlace(const QByteArray &indices, int width, int height)
{
    QByteArray rows(indices.size(), '\0');
    int source = 0;
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto &pass : passes) {
        for (int y = pass[0]; y < height; y += pass[1]) {
            for (int x = 0; x < width; ++x)
                rows[y * width + x] = indices.at(source++);
        }
    }
    return rows;
}

GifFacts readGif(const QByteArray &data)
{
    GifFacts gif;
    int pos = 0;
    auto byteAt = [&](int i) -> int {
        if (i >= data.size()) {
            gif.error = QStringLiteral("truncated at %1").arg(i);
            return 0;
        }
        return uchar(data.at(i));
    };
    auto word = [&](int i) { return byteAt(i) | byteAt(i + 1) << 8; };
    // Data sub-blocks: a length byte, that many bytes, until a zero length.
    auto subBlocks = [&]() {
        QByteArray joined;
        for (int len = byteAt(pos++); len != 0 && gif.error.isEmpty(); len = byteAt(pos++)) {
            joined.append(data.mid(pos, len));
            pos += len;
        }
        return joined;
    };

    gif.signature = data.left(6);
    gif.width = word(6);
    gif.height = word(8);
    const int flags = byteAt(10);
    gif.globalTable = flags & 0x80;
    gif.tableBits = flags & 0x07;
    pos = 13;
    if (gif.globalTable) {
        for (int i = 0; i < 1 << (gif.tableBits + 1); ++i, pos += 3)
            gif.palette.append(qRgb(byteAt(pos), byteAt(pos + 1), byteAt(pos + 2)));
    }

    while (gif.error.isEmpty()) {
        const int introducer = byteAt(pos++);
        if (introducer == 0x3B) {
            gif.trailer = true;
            break;
        }
        if (introducer == 0x21) {
            ++gif.extensions;
            const int label = byteAt(pos++);
            if (label == 0xF9) {
                gif.graphicControl = true;
                gif.transparentFlag = byteAt(pos + 1) & 0x01;
                gif.transparentIndex = byteAt(pos + 4);
            }
            subBlocks();
        } else if (introducer == 0x2C) {
            const int imageFlags = byteAt(pos + 8);
            pos += 9;
            if (imageFlags & 0x80)
                pos += 3 * (1 << ((imageFlags & 0x07) + 1));
            const int minCodeSize = byteAt(pos++);
            const QByteArray lzw = subBlocks();
            if (gif.images++ == 0) {
                gif.interlaced = imageFlags & 0x40;
                gif.indices = decodeLzw(lzw, minCodeSize, gif.error);
                if (gif.indices.size() != gif.width * gif.height)
                    gif.error = QStringLiteral("decoded %1 pixels").arg(gif.indices.size());
                else if (gif.interlaced)
                    gif.indices = deinterlace(gif.indices, gif.width, gif.height);
            }
        } else {
            gif.error = QStringLiteral("unknown block 0x%1 at %2").arg(introducer, 0, 16).arg(pos);
        }
    }
    return gif;
}

GifFacts readResourceGif(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        GifFacts missing;
        missing.error = QStringLiteral("cannot open ") + path;
        return missing;
    }
    return readGif(file.readAll());
}

// Our own decoding must agree with Qt's, or the index checks prove nothing.
bool decodingAgrees(const GifFacts &gif, const QImage &image)
{
    if (image.width() != gif.width || image.height() != gif.height)
        return false;
    for (int y = 0; y < gif.height; ++y) {
        for (int x = 0; x < gif.width; ++x) {
            const int index = uchar(gif.indices.at(y * gif.width + x));
            if (image.pixel(x, y) != gif.palette.value(index))
                return false;
        }
    }
    return true;
}

QWidget *makeWindow(const QString &which)
{
    if (which == QLatin1String("schematic"))
        return new frmPICsch;
    return new frmAbout;
}

QSet<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return colours;
}

} // namespace

class TestInfoWindows : public QObject
{
    Q_OBJECT

private slots:
    void schematicGif();
    void sealGif();

    void captions_data();
    void captions();
    void clientSizes_data();
    void clientSizes();
    void controlPlacement_data();
    void controlPlacement();
    void picturesFillTheirFrames_data();
    void picturesFillTheirFrames();
    void aboutIsFixedWithoutMinMax();
    void schematicResizesWithoutMovingControls();
    void openCentredOnScreen_data();
    void openCentredOnScreen();
    void buttonHidesWithoutDeleting_data();
    void buttonHidesWithoutDeleting();
    void closeDeletes_data();
    void closeDeletes();
    void okHasFocusOnEveryOpening();
    void aboutLines_data();
    void aboutLines();
    void aboutTextIsOneBlackParagraph();
};

void TestInfoWindows::schematicGif()
{
    const GifFacts gif = readResourceGif(QStringLiteral(":/pic16f84-schematic.gif"));
    QVERIFY2(gif.error.isEmpty(), qPrintable(gif.error));
    QCOMPARE(gif.signature, QByteArray("GIF87a"));
    QCOMPARE(gif.width, 575);
    QCOMPARE(gif.height, 553);
    QVERIFY(gif.globalTable);
    QCOMPARE(gif.tableBits, 3);
    QCOMPARE(gif.palette.size(), 16);
    QCOMPARE(gif.extensions, 0);
    QCOMPARE(gif.images, 1);
    QVERIFY(!gif.interlaced);
    QVERIFY(gif.trailer);

    const QImage image(QStringLiteral(":/pic16f84-schematic.gif"));
    QVERIFY(decodingAgrees(gif, image));
    // The lower right is empty squared paper, where the Close button sits.
    const QRect corner(QPoint(381, 421), QPoint(gif.width - 1, gif.height - 1));
    QVERIFY(coloursIn(image, corner).size() <= 2);
}

void TestInfoWindows::sealGif()
{
    const GifFacts gif = readResourceGif(QStringLiteral(":/about-seal.gif"));
    QVERIFY2(gif.error.isEmpty(), qPrintable(gif.error));
    QCOMPARE(gif.signature, QByteArray("GIF89a"));
    QCOMPARE(gif.width, 108);
    QCOMPARE(gif.height, 108);
    QVERIFY(gif.globalTable);
    QCOMPARE(gif.tableBits, 7);
    QCOMPARE(gif.palette.size(), 256);
    QVERIFY(gif.graphicControl);
    QVERIFY(gif.transparentFlag);
    QCOMPARE(gif.transparentIndex, 255);
    QCOMPARE(gif.images, 1);
    QVERIFY(gif.interlaced);
    QVERIFY(gif.trailer);

    // Qt hands GIFs back as 32-bit images, so the indices come from our decoding.
    QVERIFY(!gif.indices.contains(char(255)));
    QVERIFY(decodingAgrees(gif, QImage(QStringLiteral(":/about-seal.gif"))));
}

void TestInfoWindows::captions_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");

    QTest::newRow("schematic") << "schematic"
                               << "                  Schematic for using the PIC16F84 with "
                                  "\"Quorvane\"   ";
    QTest::newRow("about") << "about"
                           << "    \" Quorvane\"  for use with the Basic Stamp & Microchip PIC";
}

void TestInfoWindows::captions()
{
    QFETCH(QString, window);
    QFETCH(QString, caption);

    std::unique_ptr<QWidget> w(makeWindow(window));
    QCOMPARE(w->windowTitle(), caption);
}

void TestInfoWindows::clientSizes_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("size");

    QTest::newRow("schematic") << "schematic" << QSize(612, 579);
    QTest::newRow("about") << "about" << QSize(539, 163);
}

void TestInfoWindows::clientSizes()
{
    QFETCH(QString, window);
    QFETCH(QSize, size);

    std::unique_ptr<QWidget> w(makeWindow(window));
    QVERIFY(w->isWindow());
    QVERIFY(!w->parentWidget());
    QCOMPARE(w->size(), size);
}

void TestInfoWindows::controlPlacement_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("parent");

    QTest::newRow("schematic Picture1") << "schematic"
                                        << "Picture1" << QRect(16, 8, 579, 557) << "frmPICsch";
    QTest::newRow("schematic Command1") << "schematic"
                                        << "Command1" << QRect(418, 474, 89, 41) << "Picture1";
    QTest::newRow("about Picture1") << "about"
                                    << "Picture1" << QRect(8, 8, 112, 112) << "frmAbout";
    QTest::newRow("about RichTextBox1") << "about"
                                        << "RichTextBox1" << QRect(136, 24, 385, 73) << "frmAbout";
    QTest::newRow("about cmdOK") << "about"
                                 << "cmdOK" << QRect(288, 112, 65, 33) << "frmAbout";
}

void TestInfoWindows::controlPlacement()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, parent);

    std::unique_ptr<QWidget> w(makeWindow(window));
    const auto *child = w->findChild<QWidget *>(control);
    QVERIFY(child);
    QCOMPARE(child->geometry(), geometry);
    QCOMPARE(child->parentWidget()->objectName(), parent);
}

void TestInfoWindows::picturesFillTheirFrames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("picture");

    QTest::newRow("schematic") << "schematic" << QSize(575, 553);
    QTest::newRow("about") << "about" << QSize(108, 108);
}

void TestInfoWindows::picturesFillTheirFrames()
{
    QFETCH(QString, window);
    QFETCH(QSize, picture);

    std::unique_ptr<QWidget> w(makeWindow(window));
    const auto *label = w->findChild<QLabel *>(QStringLiteral("Picture1"));
    QVERIFY(label);
    QCOMPARE(label->pixmap().size(), picture);
    QCOMPARE(label->contentsRect().size(), picture);
}

void TestInfoWindows::aboutIsFixedWithoutMinMax()
{
    frmAbout about;
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(about.minimumSize(), about.maximumSize());

    about.show();
    about.resize(800, 400);
    QCOMPARE(about.size(), QSize(539, 163));
}

void TestInfoWindows::schematicResizesWithoutMovingControls()
{
    frmPICsch schematic;
    QVERIFY(schematic.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(schematic.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(schematic.minimumSize() != schematic.maximumSize());
    schematic.show();

    const QList<QWidget *> children = schematic.findChildren<QWidget *>();
    QVERIFY(children.size() >= 2);
    QList<QRect> before;
    for (const QWidget *child : children)
        before.append(child->geometry());

    for (const QSize size : {QSize(760, 700), QSize(300, 200)}) {
        schematic.resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(schematic.size(), size);
        for (int i = 0; i < children.size(); ++i)
            QCOMPARE(children.at(i)->geometry(), before.at(i));
    }
}

void TestInfoWindows::openCentredOnScreen_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("schematic") << "schematic";
    QTest::newRow("about") << "about";
}

void TestInfoWindows::openCentredOnScreen()
{
    QFETCH(QString, window);

    std::unique_ptr<QWidget> w(makeWindow(window));
    const QPoint offset = w->geometry().center() - w->screen()->availableGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

void TestInfoWindows::buttonHidesWithoutDeleting_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");

    QTest::newRow("schematic Close") << "schematic"
                                     << "Command1";
    QTest::newRow("about OK") << "about"
                              << "cmdOK";
}

void TestInfoWindows::buttonHidesWithoutDeleting()
{
    QFETCH(QString, window);
    QFETCH(QString, button);

    QPointer<QWidget> w = makeWindow(window);
    w->show();
    auto *pushButton = w->findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QVERIFY(!w->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w.isNull());

    // And it opens again as it was.
    w->show();
    QVERIFY(w->isVisible());
    delete w;
}

void TestInfoWindows::closeDeletes_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("schematic") << "schematic";
    QTest::newRow("about") << "about";
}

void TestInfoWindows::closeDeletes()
{
    QFETCH(QString, window);

    QPointer<QWidget> w = makeWindow(window);
    w->show();
    QVERIFY(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());
}

void TestInfoWindows::okHasFocusOnEveryOpening()
{
    frmAbout about;
    auto *ok = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    auto *text = about.findChild<QTextEdit *>(QStringLiteral("RichTextBox1"));
    QVERIFY(ok);
    QVERIFY(text);

    about.show();
    QCOMPARE(about.focusWidget(), ok);

    text->setFocus();
    QCOMPARE(about.focusWidget(), text);
    about.hide();
    about.show();
    QCOMPARE(about.focusWidget(), ok);
}

void TestInfoWindows::aboutLines_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");

    QTest::newRow("Line1") << 0 << QPoint(128, 104) << QPoint(528, 104);
    QTest::newRow("Line2") << 1 << QPoint(528, 128) << QPoint(528, 16);
    QTest::newRow("Line3") << 2 << QPoint(528, 128) << QPoint(8, 128);
    QTest::newRow("Line4") << 3 << QPoint(128, 16) << QPoint(528, 16);
    QTest::newRow("Line5") << 4 << QPoint(128, 104) << QPoint(128, 16);
    QTest::newRow("Line6") << 5 << QPoint(8, 128) << QPoint(8, 152);
    QTest::newRow("Line7") << 6 << QPoint(8, 152) << QPoint(528, 152);
    QTest::newRow("Line8") << 7 << QPoint(528, 152) << QPoint(528, 120);
}

void TestInfoWindows::aboutLines()
{
    QFETCH(int, index);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);

    const frmAbout::Line line = frmAbout::lines().at(index);
    QCOMPARE(twipsPoint(line.from.x(), line.from.y()), from);
    QCOMPARE(twipsPoint(line.to.x(), line.to.y()), to);

    // Drawn end to end in the text colour, one pixel wide. None of these
    // points is under a control.
    frmAbout about;
    const QImage image = about.grab().toImage();
    const QRgb ink = about.palette().color(QPalette::WindowText).rgb();
    const QPoint middle = (from + to) / 2;
    const QPoint aside = from.y() == to.y() ? QPoint(0, 1) : QPoint(1, 0);
    QCOMPARE(image.pixel(from), ink);
    QCOMPARE(image.pixel(to), ink);
    QCOMPARE(image.pixel(middle), ink);
    QVERIFY(image.pixel(middle + aside) != ink);
    QVERIFY(image.pixel(middle - aside) != ink);
}

void TestInfoWindows::aboutTextIsOneBlackParagraph()
{
    frmAbout about;
    const auto *text = about.findChild<QTextEdit *>(QStringLiteral("RichTextBox1"));
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    const QTextDocument *document = text->document();
    QCOMPARE(document->blockCount(), 1);
    QVERIFY(document->toPlainText().size() > 40);

    int fragments = 0;
    for (auto it = document->firstBlock().begin(); !it.atEnd(); ++it, ++fragments) {
        const QTextCharFormat format = it.fragment().charFormat();
        QVERIFY(format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(format.foreground().color(), QColor(Qt::black));
        QCOMPARE(format.font().pointSizeF(), 8.5);
        QCOMPARE(format.font().families().value(0), QStringLiteral("MS Sans Serif"));
    }
    QVERIFY(fragments > 0);
}

QTEST_MAIN(TestInfoWindows)
#include "tst_infowindows.moc"
