// test-label: unit
// test-timeout: 2400
// Pictures from outside through the one decoding path, each measured by the CPU time of the
// decoding thread and the peak resident growth. Pictures made to cost their reader far more than
// their bytes are refused by the container walk (a GIF whose logical screen lies far out, LZW codes
// that spell millions of pixels or that Qt's reader chains into strings of a thousand pixels a
// code, a JPEG of thousands of scans or of megabytes of comments, a PNG of compressed text bombs or
// of picture data far past its rows), or they end when the thread has spent the picture's CPU
// budget (a PNG whose data inflates to gigabytes after its last row). Legal pictures at the bounds
// (a 16-bit interlaced PNG, a progressive JPEG, an animation of 300 frames at the largest size,
// the largest file taken) decode within it, and every reader stops soon after its budget is spent: its
// input ends at the first read past the budget, and what it does after that (a JPEG reader's last pass
// over a picture whose input ended) costs no more than decoding the whole picture.
#include "core/PictureDecoder.h"
#include "core/PictureInput.h"
#include "core/PictureLimits.h"
#include "core/PictureMessages.h"
#include "support/LogCapture.h"
#include "support/PictureBytes.h"
#include "support/ResidentPeak.h"
#include "support/SlowPicture.h"
#include "support/TestPictures.h"

#include <QThread>
#include <QtTest>

#include <algorithm>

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

// The reads of the pictures decoded on the test's thread: the thread's CPU time after each, and
// whether the input had ended there.
struct InputRead {
    qint64 cpuNs;
    bool ended;
};
QVector<InputRead> g_reads;
void watchRead(qint64 cpuNs, bool ended)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        g_reads.append({cpuNs, ended});
}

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

// The picture Qt's own reader makes of `bytes`, its lines kept out of the test's output.
QImage qtsOwn(const QByteArray& bytes)
{
    const LogCapture quiet;
    return QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
}

// `jpeg` up to its `n`th scan (from 1), or into the middle of that scan's data when `inside`.
QByteArray jpegBeforeScan(const QByteArray& jpeg, int n, bool inside)
{
    int at = -1;
    for (int i = 0; i < n; ++i)
        at = jpeg.indexOf(QByteArray("\xff\xda", 2), at + 1);
    if (!inside)
        return jpeg.left(at);
    const int next = jpeg.indexOf(QByteArray("\xff\xc4", 2), at);
    return jpeg.left(at + ((next > at ? next : jpeg.size()) - at) / 2);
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
    void workAfterTheLastReadIsInTheBudget_data();
    void workAfterTheLastReadIsInTheBudget();
    void onePictureWritesAFewLines_data();
    void onePictureWritesAFewLines();
    void legalPicturesDecodeAsQtsOwnReader_data();
    void legalPicturesDecodeAsQtsOwnReader();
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
    // The most bytes a picture within the bounds takes.
    QTest::newRow("legal: 4096 x 4096 png of 16-bit RGBA noise, stored")
        << pngStoredNoise16(4096) << QSize(4096, 4096) << true << QColor();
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
// to do: given far less time than it needs, each of these is refused. A reader cannot be stopped
// inside a call: its input ends at the first read after the budget is spent, so by then the thread
// has spent the budget and at most the reader's work since its read before. After that, the reader
// does what it had left (a JPEG reader's last pass over the picture, from what it read), which
// costs no more than decoding the whole picture, measured in the same run: about 0.8 of it, up to
// 1.4 with two busy loops a core beside the test (the two are measured apart); the bound is three
// times it.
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
    constexpr qint64 budgetNs = 20 * 1000000;
    // Between the test's look at the clock and the decoder's own.
    constexpr qint64 slackNs = 5 * 1000000;
    for (const QSize& shown : {QSize(40, 40), QSize()}) {
        qint64 start = PictureInput::threadCpuNs();
        QVERIFY(!PictureDecoder::decodeWithin(bytes, shown, -1).isNull());
        const qint64 wholeNs = PictureInput::threadCpuNs() - start;

        g_reads.clear();
        g_reads.reserve(1 << 16);
        PictureInput::setReadWatch(&watchRead);
        start = PictureInput::threadCpuNs();
        const QImage image = PictureDecoder::decodeWithin(bytes, shown, budgetNs);
        const qint64 spentNs = PictureInput::threadCpuNs() - start;
        PictureInput::setReadWatch(nullptr);
        QVERIFY(image.isNull());

        const auto end =
            std::find_if(g_reads.cbegin(), g_reads.cend(), [](const InputRead& r) { return r.ended; });
        QVERIFY2(end != g_reads.cend(),
                 qPrintable(QString("the input never ended in %1 reads").arg(g_reads.size())));
        const qint64 endedNs = end->cpuNs - start;
        const qint64 lastCallNs = end->cpuNs - (end == g_reads.cbegin() ? start : (end - 1)->cpuNs);
        const qint64 afterNs = spentNs - endedNs;
        const auto ms = [](qint64 ns) { return QString::number(ns / 1000000.0, 'f', 1); };
        const QString figures =
            QString("input ended at %1 ms of CPU, its reader's last call %2 ms; then %3 ms "
                    "of CPU, the whole picture %4 ms")
                .arg(ms(endedNs), ms(lastCallNs), ms(afterNs), ms(wholeNs));
        qInfo("%s", qPrintable(figures));
        QVERIFY2(endedNs <= budgetNs + lastCallNs + slackNs, qPrintable(figures));
        QVERIFY2(afterNs <= 3 * wholeNs, qPrintable(figures));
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

// A reader may do its heavy work after its last read, where no look at the clock sees it: Qt's
// JPEG reader parses a colour profile once the picture is read (one of 700,000 entries: 0.4 to
// 0.8 s for a 64 x 64 picture whose budget is 0.5 s, 2.4 s at 60 MiB). The profile changes no pixel;
// the picture is decoded (as it is without the profile) within its budget and the margin.
void tst_PictureDecoder::workAfterTheLastReadIsInTheBudget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("plain"); // the picture without its profile

    const QByteArray plain = encodedPicture(detailedPicture(QSize(64, 64)), "jpeg");
    QTest::newRow("jpeg: 64 x 64, 8 MiB of profile (a chat picture)")
        << jpegWithProfileWithin(plain, PictureLimits::kMaxWebBytes) << plain;
    QTest::newRow("jpeg: 64 x 64, a profile to the largest file taken")
        << jpegWithProfileWithin(plain, PictureLimits::kMaxDecodeBytes) << plain;
}

void tst_PictureDecoder::workAfterTheLastReadIsInTheBudget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, plain);
    QVERIFY(bytes.size() > PictureLimits::kMaxWebBytes - 70000);
    QVERIFY(bytes.size() <= PictureLimits::kMaxDecodeBytes);

    const QSize size(64, 64);
    const qint64 boundMs = budgetMs(size) + PictureLimits::kDecodeCpuMarginMs;
    for (const QSize& shown : {QSize(40, 40), QSize()}) {
        const Decoding d = decodeMeasured(bytes, shown);
        QVERIFY2(d.cpuMs <= boundMs, qPrintable(QString("took %1 ms of CPU time").arg(d.cpuMs)));
        QVERIFY(!d.image.isNull());
        if (!shown.isValid())
            QCOMPARE(d.image.convertToFormat(QImage::Format_ARGB32), qtsOwn(plain));
    }
}

// libpng warns once for every chunk it does not take (a repeat, one out of its place), and every
// warning was a line in the log: a 32 KB picture of 2,000 gamma chunks wrote 1,999 lines, one of
// 8 MiB 330,000 (27 MB). A picture writes a few lines at most: what its reader says (a few lines and
// a count of the rest), and the decoder's own line when it refuses it.
void tst_PictureDecoder::onePictureWritesAFewLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("png: 1 x 1 of 2,000 gamma chunks") << pngOfGammaChunks(32 * 1000) << true;
    QTest::newRow("png: 1 x 1 of 8 MiB of gamma chunks")
        << pngOfGammaChunks(PictureLimits::kMaxWebBytes) << true;
    // Each kept chunk repeated, and where a reader does not take it.
    QTest::newRow("png: each kept chunk again and out of place") << pngOfRepeatedChunks(100) << true;
    // libjpeg warns once a picture, whatever it holds.
    QTest::newRow("jpeg: cut inside its scan")
        << encodedPicture(detailedPicture(QSize(256, 256)), "jpeg").left(9000) << false;
}

void tst_PictureDecoder::onePictureWritesAFewLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    constexpr int kMaxLines = PictureMessages::kMaxLines + 2; // and the count of the rest, the refusal

    for (const QSize& shown : {QSize(40, 40), QSize()}) {
        QImage image;
        QStringList lines;
        {
            const LogCapture log;
            image = PictureDecoder::decode(bytes, shown);
            lines = log.linesWith(QString());
        }
        QVERIFY2(lines.size() <= kMaxLines,
                 qPrintable(
                     QString("%1 lines, the first: %2").arg(lines.size()).arg(lines.mid(0, 3).join(" | "))));
        QCOMPARE(image.isNull(), !decodes);
    }
    if (decodes && bytes.size() < 100000)
        QCOMPARE(PictureDecoder::decode(bytes).convertToFormat(QImage::Format_ARGB32), qtsOwn(bytes));
}

// Pictures of their format's rules that were refused for a count or a limit of their own: a JPEG
// whose end marker alone is missing (a reader decodes it whole, as Qt's does), an animation of
// hundreds of frames, a BMP of the largest size at 32 bits (138 bytes over the byte limit). Each
// decodes as Qt's own reader decodes it, within its budget. A JPEG cut inside a scan is still
// refused: its rest would come out grey.
void tst_PictureDecoder::legalPicturesDecodeAsQtsOwnReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("qts"); // what Qt's reader reads for the same picture (empty: none)
    QTest::addColumn<QSize>("size");

    const QImage photo = detailedPicture(QSize(640, 480));
    const QByteArray baseline = encodedPicture(photo, "jpeg");
    const QByteArray progressive = encodedPicture(photo, "jpeg", true);
    QTest::newRow("jpeg without its end marker") << baseline.chopped(2) << baseline << QSize(640, 480);
    QTest::newRow("progressive jpeg without its end marker")
        << progressive.chopped(2) << progressive << QSize(640, 480);
    QTest::newRow("progressive jpeg ending after its third scan")
        << jpegBeforeScan(progressive, 4, false) << jpegBeforeScan(progressive, 4, false) << QSize(640, 480);
    QTest::newRow("gif: 640 x 421 of 783 frames")
        << gifRunAnimation(640, 421, 783) << gifRunAnimation(640, 421, 783) << QSize(640, 421);
    const QByteArray bmp = bmp32(4096, 4096);
    QTest::newRow("bmp: 4096 x 4096 of 32 bits, the largest header") << bmp << bmp << QSize(4096, 4096);
    // Its reader announces the height as the header has it, negative.
    QTest::newRow("bmp: rows from the top") << bmp32(64, 48, true) << bmp32(64, 48, true) << QSize(64, 48);

    QTest::newRow("refused: jpeg cut inside its scan")
        << baseline.left(baseline.size() * 2 / 3) << QByteArray() << QSize(640, 480);
    QTest::newRow("refused: progressive jpeg cut inside its fourth scan")
        << jpegBeforeScan(progressive, 4, true) << QByteArray() << QSize(640, 480);
}

void tst_PictureDecoder::legalPicturesDecodeAsQtsOwnReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, qts);
    QFETCH(QSize, size);

    const Decoding d = decodeMeasured(bytes, QSize());
    QVERIFY2(d.cpuMs < budgetMs(size) + marginMs(size),
             qPrintable(QString("took %1 ms of CPU time").arg(d.cpuMs)));
    QCOMPARE(d.image.isNull(), qts.isEmpty());
    if (qts.isEmpty())
        return;
    const QImage expected = qtsOwn(qts);
    QCOMPARE(expected.size(), size);
    QVERIFY(d.image.convertToFormat(QImage::Format_ARGB32) == expected);
}

QTEST_MAIN(tst_PictureDecoder)
#include "tst_PictureDecoder.moc"
