// test-label: unit
// The container pre-reading of WebP, which the decoder reads only where Qt's WebP plugin is
// installed (so the decoder's own table cannot reach it on a machine without one): the canvas and
// every bitstream within the bounds, an animation's frames within their canvas and their number.
// The other formats go through the decoder in tst_PictureDecoder; here, what their walk hands a
// reader where it leaves something out: of a PNG's kept chunks the ones its reader takes, of a GIF
// its first frame, of a JPEG all but its colour profile, and a JPEG whose end marker alone is
// missing as it came, marked for its reader to judge.
#include "core/PictureContainer.h"
#include "support/PictureBytes.h"
#include "support/TestPictures.h"

#include <QtTest>

using namespace testsupport::picturebytes;

class tst_PictureContainer : public QObject
{
    Q_OBJECT

private slots:
    void webpBounds_data();
    void webpBounds();
    void walkHandsOnWhatAReaderTakes_data();
    void walkHandsOnWhatAReaderTakes();
};

void tst_PictureContainer::webpBounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid: refused

    const QByteArray anim = riffChunk("ANIM", QByteArray(6, '\0'));
    QTest::newRow("lossless 16 x 16") << webp(riffChunk("VP8L", vp8lHeader(16, 16))) << QSize(16, 16);
    QTest::newRow("lossless wider than a side") << webp(riffChunk("VP8L", vp8lHeader(5000, 10))) << QSize();
    QTest::newRow("canvas of 16000 x 16000 around 1 x 1")
        << webp(vp8x(16000, 16000, false) + riffChunk("VP8L", vp8lHeader(1, 1))) << QSize();
    QTest::newRow("bitstream larger than its canvas")
        << webp(vp8x(16, 16, false) + riffChunk("VP8L", vp8lHeader(4000, 4000))) << QSize();
    QTest::newRow("animation of 3 frames") << webp(vp8x(64, 64, true) + anim + webpFrame(0, 0, 64, 64) +
                                                   webpFrame(16, 16, 32, 32) + webpFrame(32, 0, 32, 64))
                                           << QSize(64, 64);
    QTest::newRow("frame outside its canvas")
        << webp(vp8x(64, 64, true) + anim + webpFrame(48, 48, 32, 32)) << QSize();
    QByteArray frames;
    for (int i = 0; i <= PictureLimits::kMaxFrames; ++i)
        frames += webpFrame(0, 0, 8, 8);
    QTest::newRow("one frame too many") << webp(vp8x(8, 8, true) + anim + frames) << QSize();
    QByteArray liar = webpFrame(0, 0, 8, 8);
    liar.replace(vp8lHeader(8, 8), vp8lHeader(4000, 4000));
    QTest::newRow("frame whose bitstream is larger than the frame")
        << webp(vp8x(16, 16, true) + anim + liar) << QSize();
}

void tst_PictureContainer::webpBounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const PictureContainer::Reading reading = PictureContainer::read(bytes, PictureLimits::Format::WebP);
    QCOMPARE(reading.refused == nullptr, size.isValid());
    if (size.isValid()) {
        QCOMPARE(reading.size, size);
        QCOMPARE(reading.bytes, bytes); // nothing in a WebP costs beyond its bytes: handed over whole
    } else {
        QVERIFY(reading.bytes.isEmpty());
    }
}

void tst_PictureContainer::walkHandsOnWhatAReaderTakes_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("handed"); // empty: refused
    QTest::addColumn<bool>("endMissing");

    const int png = int(PictureLimits::Format::Png);
    QTest::newRow("png: the first of each kept chunk in its place")
        << png << pngOfRepeatedChunks(3) << pngOfRepeatedChunks(3, true) << false;
    const QByteArray gamma = pngGamma();
    const QByteArray palette = pngPalette();
    QByteArray broken = gamma;
    broken[broken.size() - 1] = char(broken.at(broken.size() - 1) ^ 1);
    const QByteArray otherGamma = pngChunk("gAMA", be32(100000));
    QTest::newRow("png: a kept chunk whole after one not")
        << png << testsupport::picturebytes::png(1, 1, 0, QByteArray(2, '\0'), broken + otherGamma)
        << testsupport::picturebytes::png(1, 1, 0, QByteArray(2, '\0'), otherGamma) << false;
    QTest::newRow("png: no transparency chunk beside an alpha channel")
        << png
        << testsupport::picturebytes::png(1, 1, 6, QByteArray(5, '\0'), pngChunk("tRNS", QByteArray(2, '\0')))
        << testsupport::picturebytes::png(1, 1, 6, QByteArray(5, '\0')) << false;
    // Its reader ignores it, and still takes gamma after it for out of place.
    QTest::newRow("png: gamma after a grey picture's palette")
        << png << testsupport::picturebytes::png(1, 1, 0, QByteArray(2, '\0'), palette + gamma)
        << testsupport::picturebytes::png(1, 1, 0, QByteArray(2, '\0'), palette) << false;

    const QByteArray rgbRows = QByteArray(4, '\0');
    QTest::newRow("png: palettes after the picture data, none before")
        << png << pngWithTrailingChunks(testsupport::picturebytes::png(1, 1, 2, rgbRows), palette.repeated(3))
        << testsupport::picturebytes::png(1, 1, 2, rgbRows) << false;
    QTest::newRow("png: a palette after the picture data, one before")
        << png << pngWithTrailingChunks(testsupport::picturebytes::png(1, 1, 2, rgbRows, palette), palette)
        << pngWithTrailingChunks(testsupport::picturebytes::png(1, 1, 2, rgbRows, palette), palette) << false;

    const int gif = int(PictureLimits::Format::Gif);
    const QByteArray head = gifHead(4, 4) + QByteArray("\x21\xf9\x04\x01\x0a\x00\x00\x00", 8);
    const QByteArray frame = gifFrame(0, 0, 4, 4, gifLzwPlain(16, 1));
    QTest::newRow("gif: the first of 3 frames")
        << gif << head + frame + frame + frame + ';' << head + frame + ';' << false;
    QTest::newRow("gif: one frame") << gif << head + frame + ';' << head + frame + ';' << false;

    const int jpeg = int(PictureLimits::Format::Jpeg);
    const QByteArray plain = testsupport::encodedPicture(testsupport::detailedPicture(QSize(32, 32)), "jpeg");
    QTest::newRow("jpeg: its colour profile left out")
        << jpeg << jpegWithProfile(plain, iccProfileOfTags(10000)) << plain << false;
    QTest::newRow("jpeg: no end marker") << jpeg << plain.chopped(2) << plain.chopped(2) << true;
    QTest::newRow("jpeg: cut inside its scan") << jpeg << plain.chopped(100) << plain.chopped(100) << true;
    QTest::newRow("jpeg: cut inside a segment") << jpeg << plain.left(200) << QByteArray() << false;
}

void tst_PictureContainer::walkHandsOnWhatAReaderTakes()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, handed);
    QFETCH(bool, endMissing);
    const PictureContainer::Reading reading = PictureContainer::read(bytes, PictureLimits::Format(format));
    QCOMPARE(reading.refused == nullptr, !handed.isEmpty());
    QCOMPARE(reading.bytes.toHex(), handed.toHex());
    QCOMPARE(reading.endMissing, endMissing);
}

QTEST_MAIN(tst_PictureContainer)
#include "tst_PictureContainer.moc"
