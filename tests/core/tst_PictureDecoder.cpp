// test-label: unit
// test-timeout: 300
// Pictures from outside through the one decoding path, each measured by the CPU time of the
// decoding thread and the peak resident growth. Pictures made to cost their reader far more than
// their bytes are refused by the container walk (a GIF whose logical screen lies far out, LZW codes
// that spell millions of pixels or that Qt's reader chains into strings of a thousand pixels a
// code, a JPEG of thousands of scans or of megabytes of comments, a PNG of compressed text bombs or
// of picture data far past its rows), or they end when the thread has spent the picture's CPU
// budget (a PNG whose data inflates to gigabytes after its last row). Legal pictures at the bounds
// (a 16-bit interlaced PNG, a progressive JPEG, an animation of 300 frames at the largest size)
// decode within it, and every reader stops soon after its budget is spent. The bound checked is the
// budget and a margin: what a reader does between two looks at the clock, and a JPEG reader's last
// pass over a picture whose input ended.
#include "core/PictureDecoder.h"
#include "core/PictureLimits.h"
#include "support/PictureBytes.h"
#include "support/ResidentPeak.h"
#include "support/SlowPicture.h"
#include "support/TestPictures.h"

#include <QtTest>

#include <sys/resource.h>

using namespace testsupport;
using namespace testsupport::picturebytes;

namespace
{

// How far a reader may go on after its budget: a piece of input, and what it does with no input
// left, at most one more pass over the picture (a JPEG reader's last pass, clearing its buffers,
// scaling what it read: up to 0.9 s at 4096 x 4096 here), else a few milliseconds.
qint64 marginMs(const QSize& size)
{
    return 100 + qint64(size.width()) * size.height() * 100 / 1000000;
}

// The bound is the largest picture at 4 bytes a pixel and a little more; the old decoder grew by
// 925 MiB and more.
constexpr qint64 kFailGrowthKb = 3 * PictureLimits::kMaxPixels * 4 / 1024;

// The CPU time of the calling thread, read independently of the decoder's own clock.
qint64 threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

struct Decoding {
    QImage image;
    qint64 cpuMs = 0;
    qint64 growthKb = 0;
};

// One decoding on this thread, with its CPU time and peak resident growth. `budgetMs` < 0: the
// budget of the picture's size.
Decoding decodeMeasured(const QByteArray& bytes, const QSize& shown, qint64 budgetMs = -1)
{
    Decoding d;
    resetPeak(); // checked once in initTestCase
    const qint64 before = statusKb("VmRSS:");
    const qint64 start = threadCpuMs();
    d.image = budgetMs < 0 ? PictureDecoder::decode(bytes, shown)
                           : PictureDecoder::decodeWithin(bytes, shown, budgetMs * 1000000);
    d.cpuMs = threadCpuMs() - start;
    d.growthKb = statusKb("VmHWM:") - before;
    qInfo("%d bytes at %dx%d: %s (%dx%d) in %lld ms CPU, peak resident +%lld KiB", bytes.size(),
          shown.width(), shown.height(), d.image.isNull() ? "refused" : "decoded", d.image.width(),
          d.image.height(), d.cpuMs, d.growthKb);
    return d;
}

qint64 budgetMs(const QSize& size)
{
    return PictureLimits::decodeCpuBudgetNs(size) / 1000000;
}

QByteArray progressiveJpegOfQt(const QSize& size)
{
    return encodedPicture(detailedPicture(size), "jpeg", true);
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

QByteArray gifChain(bool afterClear)
{
    // 540,000 codes of a thousand pixels each (0.8 MB): 2.3 s of Qt's reader before.
    return gifHead(1024, 1024) + gifFrame(0, 0, 1024, 1024, gifLzwChain(afterClear, 540000), 11) + ';';
}

} // namespace

class tst_PictureDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void costStaysWithinBounds_data();
    void costStaysWithinBounds();
    void budgetEndsEveryReader_data();
    void budgetEndsEveryReader();
    void sixteenBitPictureCostsItsSizeOnce();
};

void tst_PictureDecoder::initTestCase()
{
    // Readers are loaded once; their loading is not a picture's cost.
    QVERIFY(!PictureDecoder::decode(gifAnimation(2, 1)).isNull());
    QVERIFY(!PictureDecoder::decode(progressiveJpegOfQt(QSize(8, 8))).isNull());
    QVERIFY(!PictureDecoder::decode(pngTextAndTransparency()).isNull());
    QVERIFY(!PictureDecoder::decode(bmp8(2, 2, 1, bmpRle8Rows(2, 2))).isNull());
    QVERIFY(resetPeak());
}

void tst_PictureDecoder::costStaysWithinBounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");    // what the container announces: the budget's size
    QTest::addColumn<bool>("decodes");  // else refused
    QTest::addColumn<QColor>("corner"); // the top left pixel, where valid

    const QByteArray onePixel = gifFrame(0, 0, 1, 1, gifLzwPlain(1, 0));
    // Qt announces the frame's 1 x 1, then clears a canvas of the logical screen (a gigabyte).
    QTest::newRow("gif: logical screen 16000 x 16000")
        << gifHead(16000, 16000) + onePixel + ';' << QSize(1, 1) << false << QColor();
    // Every 12-bit code past the full table spells 4091 pixels, decoded and thrown away.
    QTest::newRow("gif: LZW codes spelling millions of pixels")
        << gifHead(1, 1) + gifFrame(0, 0, 1, 1, gifLzwLongStrings(700000)) + ';' << QSize(1, 1) << false
        << QColor();
    // An entry starting with a string defined later: a thousand pixels a code where the table's own
    // lengths count two or three.
    QTest::newRow("gif: a table code first after a clear")
        << gifChain(true) << QSize(1024, 1024) << false << QColor();
    QTest::newRow("gif: a code past the next entry")
        << gifChain(false) << QSize(1024, 1024) << false << QColor();
    // Each scan makes the decoder visit all 262144 blocks again.
    QTest::newRow("jpeg: 4096 x 4096 of 8000 scans")
        << progressiveJpeg(4096, 8000) << QSize(4096, 4096) << false << QColor();
    // Within the scan limit, every scan the costliest kind: about as long as a legal picture of
    // its size takes.
    QTest::newRow("jpeg: 4096 x 4096 CMYK of 63 refining scans")
        << refiningJpeg(4096, 4, 63) << QSize(4096, 4096) << true << QColor();
    // The text is dropped unread; the picture itself decodes.
    QTest::newRow("png: 24 compressed text chunks of 7.9 MB")
        << pngTextBombs(24, 7900000) << QSize(1, 1) << true << QColor(0, 0, 0);
    // Data far past the rows: a gigabyte inflated after the last row and thrown away.
    QTest::newRow("png: 64 x 64 of 1 MiB picture data")
        << pngInflatingPastItsRows(64, 64, qint64(1032) << 20) << QSize(64, 64) << false << QColor();
    // Within what its rows could need; ends with its budget.
    QTest::newRow("png: 1024 x 1024 of 2 MiB picture data")
        << pngInflatingPastItsRows(1024, 1024, qint64(1032) << 21) << QSize(1024, 1024) << false << QColor();

    // A reader keeps every comment as text (and a copy of it): nobody reads them.
    QTest::newRow("jpeg: 58 MB of comments")
        << withComments(progressiveJpegOfQt(QSize(64, 48)), 900, 65000) << QSize(64, 48) << true << QColor();

    QTest::newRow("legal: progressive jpeg, the usual scans")
        << progressiveJpegOfQt(QSize(64, 48)) << QSize(64, 48) << true << QColor();
    QTest::newRow("legal: 4096 x 4096 jpeg of 2 scans")
        << progressiveJpeg(4096, 1) << QSize(4096, 4096) << true << QColor();
    QTest::newRow("legal: png with text and a transparent colour")
        << pngTextAndTransparency() << QSize(4, 4) << true << QColor(255, 0, 0, 0);
    QTest::newRow("legal: animated gif") << gifAnimation(8, 3) << QSize(8, 8) << true << QColor(0, 0, 0);
    QTest::newRow("legal: 4096 x 4096 RLE bmp")
        << bmp8(4096, 4096, 1, bmpRle8Rows(4096, 4096)) << QSize(4096, 4096) << true << QColor(255, 255, 255);
    // The costliest legal pictures there are, at the largest size.
    QTest::newRow("legal: 4096 x 4096 progressive jpeg")
        << progressiveJpegOfQt(QSize(4096, 4096)) << QSize(4096, 4096) << true << QColor();
    QTest::newRow("legal: 4096 x 4096 png, 16 bits, interlaced, Paeth")
        << slowPicture() << QSize(4096, 4096) << true << QColor();
    QTest::newRow("legal: 4096 x 4096 gif of 300 frames")
        << gifRunAnimation(4096, 300) << QSize(4096, 4096) << true << QColor(0, 0, 0);
}

void tst_PictureDecoder::costStaysWithinBounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, decodes);
    QFETCH(QColor, corner);
    QVERIFY(!bytes.isEmpty());

    const qint64 boundMs = budgetMs(size) + marginMs(size);
    for (const QSize& shown : {QSize(40, 40), QSize()}) {
        const Decoding d = decodeMeasured(bytes, shown);
        QVERIFY2(d.cpuMs < boundMs, qPrintable(QString("took %1 ms of CPU time").arg(d.cpuMs)));
        QVERIFY2(d.growthKb < kFailGrowthKb, qPrintable(QString("grew by %1 KiB").arg(d.growthKb)));
        QCOMPARE(d.image.isNull(), !decodes);
        if (!decodes)
            continue;
        // Read no larger than it is shown: filling 40 x 40, or whole when smaller.
        const QSize fill = size.scaled(QSize(40, 40), Qt::KeepAspectRatioByExpanding);
        const bool smaller = shown.isValid() && fill.width() < size.width() && fill.height() < size.height();
        QCOMPARE(d.image.size(), smaller ? fill : size);
        // Text from outside (comments, text chunks) is left out before a reader sees it.
        QVERIFY2(d.image.textKeys().isEmpty(), qPrintable(d.image.textKeys().join(',')));
        if (corner.isValid())
            QCOMPARE(d.image.convertToFormat(QImage::Format_ARGB32).pixelColor(0, 0), corner);
    }
}

// Each reader pulls its input in pieces and stops soon after the input ends, whatever it had left
// to do: given far less time than it needs, each of these is refused within that time and the
// margin.
void tst_PictureDecoder::budgetEndsEveryReader_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Each takes far longer than the budget below (a BMP of runs would not: it is read at once).
    const QImage large = detailedPicture(QSize(4096, 4096));
    QTest::newRow("png") << encodedPicture(large, "png");
    QTest::newRow("png, 16 bits, interlaced") << slowPicture();
    QTest::newRow("jpeg") << encodedPicture(large, "jpeg");
    QTest::newRow("progressive jpeg") << encodedPicture(large, "jpeg", true);
    QTest::newRow("jpeg, refining scans") << refiningJpeg(4096, 4, 63);
    QTest::newRow("gif") << gifRunAnimation(4096, 2);
    QTest::newRow("bmp") << encodedPicture(large, "bmp");
}

void tst_PictureDecoder::budgetEndsEveryReader()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    // Spent inside the reading: the walk of these takes a few milliseconds.
    constexpr qint64 budget = 20;
    for (const QSize& shown : {QSize(40, 40), QSize()}) {
        const Decoding d = decodeMeasured(bytes, shown, budget);
        QVERIFY(d.image.isNull());
        QVERIFY2(d.cpuMs < budget + marginMs(QSize(4096, 4096)),
                 qPrintable(QString("took %1 ms of CPU time").arg(d.cpuMs)));
    }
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

    const Decoding d = decodeMeasured(bytes, QSize(40, 40));
    QCOMPARE(d.image.size(), QSize(40, 40));
    QVERIFY2(d.cpuMs < budgetMs(QSize(side, side)), qPrintable(QString("took %1 ms").arg(d.cpuMs)));
    QVERIFY2(d.growthKb < decodedKb * 3 / 2, qPrintable(QString("grew by %1 KiB").arg(d.growthKb)));
}

QTEST_MAIN(tst_PictureDecoder)
#include "tst_PictureDecoder.moc"
