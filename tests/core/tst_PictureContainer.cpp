// test-label: unit
// The container pre-reading of WebP, which the decoder reads only where Qt's WebP plugin is
// installed (so the decoder's own table cannot reach it on a machine without one): the canvas and
// every bitstream within the bounds, an animation's frames within their canvas and their number.
// The other formats go through the decoder in tst_PictureDecoder.
#include "core/PictureContainer.h"
#include "support/PictureBytes.h"

#include <QtTest>

using namespace testsupport::picturebytes;

class tst_PictureContainer : public QObject
{
    Q_OBJECT

private slots:
    void webpBounds_data();
    void webpBounds();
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

QTEST_MAIN(tst_PictureContainer)
#include "tst_PictureContainer.moc"
