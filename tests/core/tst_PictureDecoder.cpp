// test-label: unit
// Pictures from outside through the one decoding path, each measured: a picture made to cost its
// reader far more than its bytes (a GIF whose logical screen lies far out, LZW codes that spell
// millions of pixels, a JPEG of thousands of scans or of megabytes of comments, a PNG of compressed
// text bombs) is refused or stripped before a reader spends on it; legal pictures around the same
// edges still decode as before, and a 16-bit one shown small costs its decoded size once. Time and
// peak resident growth are checked far from the outcome (a refused bomb takes milliseconds): only
// several times the bounds fail.
#include "core/PictureDecoder.h"
#include "core/PictureLimits.h"
#include "support/PictureBytes.h"
#include "support/ResidentPeak.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QtTest>

using namespace testsupport::picturebytes;

namespace
{

constexpr qint64 kFailMs = 5000; // the bound is a second; the old decoder took up to 10 s here
// The bound is the largest picture at 4 bytes a pixel and a little more; the old decoder grew by
// 925 MiB and more.
constexpr qint64 kFailGrowthKb = 3 * PictureLimits::kMaxPixels * 4 / 1024;

// One decoding at the size an avatar is shown, with its time and peak resident growth.
struct Decoding {
    QImage image;
    qint64 ms = 0;
    qint64 growthKb = 0;
};

Decoding decodeMeasured(const QByteArray& bytes)
{
    Decoding d;
    testsupport::resetPeak(); // checked once in initTestCase
    const qint64 before = testsupport::statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    d.image = PictureDecoder::decode(bytes, QSize(40, 40));
    d.ms = timer.elapsed();
    d.growthKb = testsupport::statusKb("VmHWM:") - before;
    qInfo("%d bytes: %s in %lld ms, peak resident +%lld KiB", bytes.size(),
          d.image.isNull() ? "refused" : "decoded", d.ms, d.growthKb);
    return d;
}

QByteArray progressiveJpegOfQt(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    return writer.write(image) ? buffer.data() : QByteArray();
}

// `count` comment segments of `bytes` bytes each, after the start marker.
QByteArray withComments(const QByteArray& jpeg, int count, int bytes)
{
    const QByteArray comment = jpegSegment(0xfe, QByteArray(bytes, 'c'));
    return jpeg.left(2) + comment.repeated(count) + jpeg.mid(2);
}

// A 4 x 4 palette PNG whose first colour is transparent (tRNS), with a text chunk.
QByteArray pngTextAndTransparency()
{
    const QByteArray rows = QByteArray("\x00\x00\x01\x01\x01", 5).repeated(4);
    return png(4, 4, 3, rows,
               pngChunk("tEXt", QByteArray("Title\0a picture", 15)) +
                   pngChunk("PLTE", QByteArray("\xff\x00\x00\x00\x00\xff", 6)) +
                   pngChunk("tRNS", QByteArray(1, '\0')));
}

} // namespace

class tst_PictureDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void costStaysWithinBounds_data();
    void costStaysWithinBounds();
    void sixteenBitPictureCostsItsSizeOnce();
};

void tst_PictureDecoder::initTestCase()
{
    // Readers are loaded once; their loading is not a picture's cost.
    QVERIFY(!PictureDecoder::decode(gifAnimation(2, 1)).isNull());
    QVERIFY(!PictureDecoder::decode(progressiveJpegOfQt(QSize(8, 8))).isNull());
    QVERIFY(!PictureDecoder::decode(pngTextAndTransparency()).isNull());
    QVERIFY(!PictureDecoder::decode(bmp8(2, 2, 1, bmpRle8Rows(2, 2))).isNull());
    QVERIFY(testsupport::resetPeak());
}

void tst_PictureDecoder::costStaysWithinBounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("decoded"); // invalid: refused
    QTest::addColumn<QColor>("corner"); // the top left pixel, where valid

    const QByteArray onePixel = gifFrame(0, 0, 1, 1, gifLzwPlain(1, 0));
    // Qt announces the frame's 1 x 1, then clears a canvas of the logical screen (a gigabyte).
    QTest::newRow("gif: logical screen 16000 x 16000")
        << gifHead(16000, 16000) + onePixel + ';' << QSize() << QColor();
    // Every 12-bit code past the full table spells 4091 pixels, decoded and thrown away.
    QTest::newRow("gif: LZW codes spelling millions of pixels")
        << gifHead(1, 1) + gifFrame(0, 0, 1, 1, gifLzwLongStrings(700000)) + ';' << QSize() << QColor();
    // Each scan makes the decoder visit all 262144 blocks again.
    QTest::newRow("jpeg: 4096 x 4096 of 8000 scans") << progressiveJpeg(4096, 8000) << QSize() << QColor();
    // The text is dropped unread; the picture itself decodes.
    QTest::newRow("png: 24 compressed text chunks of 7.9 MB")
        << pngTextBombs(24, 7900000) << QSize(1, 1) << QColor(0, 0, 0);

    // A reader keeps every comment as text (and a copy of it): nobody reads them.
    QTest::newRow("jpeg: 58 MB of comments")
        << withComments(progressiveJpegOfQt(QSize(64, 48)), 900, 65000) << QSize(53, 40) << QColor();

    QTest::newRow("legal: progressive jpeg, the usual scans")
        << progressiveJpegOfQt(QSize(64, 48)) << QSize(53, 40) << QColor();
    QTest::newRow("legal: 4096 x 4096 jpeg of 2 scans")
        << progressiveJpeg(4096, 1) << QSize(40, 40) << QColor();
    QTest::newRow("legal: png with text and a transparent colour")
        << pngTextAndTransparency() << QSize(4, 4) << QColor(255, 0, 0, 0);
    QTest::newRow("legal: animated gif") << gifAnimation(8, 3) << QSize(8, 8) << QColor(0, 0, 0);
    QTest::newRow("legal: 4096 x 4096 RLE bmp")
        << bmp8(4096, 4096, 1, bmpRle8Rows(4096, 4096)) << QSize(40, 40) << QColor(255, 255, 255);
}

void tst_PictureDecoder::costStaysWithinBounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, decoded);
    QFETCH(QColor, corner);
    QVERIFY(!bytes.isEmpty());

    const Decoding d = decodeMeasured(bytes);
    const QImage& image = d.image;
    QVERIFY2(d.ms < kFailMs, qPrintable(QString("took %1 ms").arg(d.ms)));
    QVERIFY2(d.growthKb < kFailGrowthKb, qPrintable(QString("grew by %1 KiB").arg(d.growthKb)));
    QCOMPARE(image.size(), decoded.isValid() ? decoded : QSize(0, 0));
    // Text from outside (comments, text chunks) is left out before a reader sees it.
    QVERIFY2(image.textKeys().isEmpty(), qPrintable(image.textKeys().join(',')));
    if (corner.isValid())
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32).pixelColor(0, 0), corner);
}

// A 16-bit picture shown small: scaled by its reader at 16 bits it took a premultiplied copy of the
// whole picture beside it (+258 MiB and 1.2 s for this one); brought to 8 bits in place first, it
// costs its decoded size once.
void tst_PictureDecoder::sixteenBitPictureCostsItsSizeOnce()
{
    const int side = 4096;
    const qint64 decodedKb = qint64(side) * side * 8 / 1024;
    const QByteArray bytes = png(
        side, side, 6, (QByteArray(1, '\0') + QByteArray(side * 8, '\x40')).repeated(side), QByteArray(), 16);

    const Decoding d = decodeMeasured(bytes);
    QCOMPARE(d.image.size(), QSize(40, 40));
    QVERIFY2(d.ms < kFailMs, qPrintable(QString("took %1 ms").arg(d.ms)));
    QVERIFY2(d.growthKb < decodedKb * 3 / 2, qPrintable(QString("grew by %1 KiB").arg(d.growthKb)));
}

QTEST_MAIN(tst_PictureDecoder)
#include "tst_PictureDecoder.moc"
