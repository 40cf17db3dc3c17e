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

#include <algorithm>
#include <iterator>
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

// What each window is, in one table: the tests below take their rows from it.
struct WindowFacts {
    const char *name;
    QWidget *(*make)();
    QString caption;
    QSize client;      // pixels, at 15 twips to the pixel
    QString picture;   // the resource Picture1 shows
    QByteArray format; // its GIF signature
    QSize pictureSize;
    int paletteSize;
    bool interlaced;
    int transparentIndex; // -1: no graphic control block at all
    const char *button;   // the one that hides the window
};

const WindowFacts kWindows[] = {
    {"schematic", []() -> QWidget * { return new frmPICsch; },
     QStringLiteral("                  Schematic for using the PIC16F84 with \"Quorvane\"   "),
     QSize(612, 579), QStringLiteral(":/pic16f84-schematic.gif"), "GIF87a", QSize(575, 553), 16,
     false, -1, "Command1"},
    {"about", []() -> QWidget * { return new frmAbout; },
     QStringLiteral("    \" Quorvane\"  for use with the Basic Stamp & Microchip PIC"),
     QSize(539, 163), QStringLiteral(":/about-seal.gif"), "GIF89a", QSize(108, 108), 256, true, 255,
     "cmdOK"},
};

// One row per window, keyed by its name.
void windowRows()
{
    QTest::addColumn<int>("window");
    for (int i = 0; i < int(std::size(kWindows)); ++i)
        QTest::newRow(kWindows[i].name) << i;
}

const WindowFacts &fetchWindow()
{
    QFETCH(int, window);
    return kWindows[window];
}

const WindowFacts &windowNamed(const QString &name)
{
    return *std::find_if(std::begin(kWindows), std::end(kWindows),
                         [&](const WindowFacts &w) { return name == QLatin1String(w.name); });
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
    void pictureFiles_data() { windowRows(); }
    void pictureFiles();
    void schematicCornerIsClear();

    void windowLooks_data() { windowRows(); }
    void windowLooks();
    void controlPlacement_data();
    void controlPlacement();
    void aboutIsFixedWithoutMinMax();
    void schematicResizesWithoutMovingControls();
    void openCentredOnScreen_data() { windowRows(); }
    void openCentredOnScreen();
    void buttonHidesWithoutDeleting_data() { windowRows(); }
    void buttonHidesWithoutDeleting();
    void closeDeletes_data() { windowRows(); }
    void closeDeletes();
    void okHasFocusOnEveryOpening();
    void aboutLines_data();
    void aboutLines();
    void aboutTextIsOneBlackParagraph();
};

void TestInfoWindows::pictureFiles()
{
    const WindowFacts &w = fetchWindow();
    const GifFacts gif = readResourceGif(w.picture);
    QVERIFY2(gif.error.isEmpty(), qPrintable(gif.error));
    QCOMPARE(gif.signature, w.format);
    QCOMPARE(QSize(gif.width, gif.height), w.pictureSize);
    QVERIFY(gif.globalTable);
    QCOMPARE(gif.palette.size(), w.paletteSize);
    QCOMPARE(1 << (gif.tableBits + 1), w.paletteSize);
    QCOMPARE(gif.images, 1);
    QCOMPARE(gif.interlaced, w.interlaced);
    QVERIFY(gif.trailer);
    if (w.transparentIndex < 0) {
        QCOMPARE(gif.extensions, 0);
    } else {
        QVERIFY(gif.graphicControl);
        QVERIFY(gif.transparentFlag);
        QCOMPARE(gif.transparentIndex, w.transparentIndex);
        // Qt hands GIFs back as 32-bit images, so the indices come from our decoding.
        QVERIFY(!gif.indices.contains(char(w.transparentIndex)));
    }
    QVERIFY(decodingAgrees(gif, QImage(w.picture)));
}

void TestInfoWindows::schematicCornerIsClear()
{
    // The lower right is empty squared paper, where the Close button sits.
    const QImage image(windowNamed(QStringLiteral("schematic")).picture);
    const QRect corner(QPoint(381, 421), QPoint(image.width() - 1, image.height() - 1));
    QVERIFY(!corner.isEmpty());
    QVERIFY(coloursIn(image, corner).size() <= 2);
}

void TestInfoWindows::windowLooks()
{
    const WindowFacts &facts = fetchWindow();
    std::unique_ptr<QWidget> w(facts.make());
    QCOMPARE(w->windowTitle(), facts.caption);
    QVERIFY(w->isWindow());
    QVERIFY(!w->parentWidget());
    QCOMPARE(w->size(), facts.client);
    // The picture fills its frame.
    const auto *label = w->findChild<QLabel *>(QStringLiteral("Picture1"));
    QVERIFY(label);
    QCOMPARE(label->pixmap().size(), facts.pictureSize);
    QCOMPARE(label->contentsRect().size(), facts.pictureSize);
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

    std::unique_ptr<QWidget> w(windowNamed(window).make());
    const auto *child = w->findChild<QWidget *>(control);
    QVERIFY(child);
    QCOMPARE(child->geometry(), geometry);
    QCOMPARE(child->parentWidget()->objectName(), parent);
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
    QCOMPARE(about.size(), windowNamed(QStringLiteral("about")).client);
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

void TestInfoWindows::openCentredOnScreen()
{
    std::unique_ptr<QWidget> w(fetchWindow().make());
    const QPoint offset = w->geometry().center() - w->screen()->availableGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

void TestInfoWindows::buttonHidesWithoutDeleting()
{
    const WindowFacts &facts = fetchWindow();
    QPointer<QWidget> w = facts.make();
    w->show();
    auto *pushButton = w->findChild<QPushButton *>(QLatin1String(facts.button));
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

void TestInfoWindows::closeDeletes()
{
    QPointer<QWidget> w = fetchWindow().make();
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
