#pragma once
// Pictures that tests make for themselves.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QtTest>

namespace testsupport {

// A chat avatar: a 36 x 36 disc of one colour on transparency, the size rows show.
inline QPixmap discAvatar(const QColor& colour)
{
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 36, 36);
    return pm;
}

// A PNG file of one colour (the running test fails when it cannot be written).
inline void writePicture(const QString& path, const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
}

// A picture with something to code in every block (a JPEG of it is about as costly as a photo).
inline QImage detailedPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 4) ^ (y * 3), y * 5 + (x & 7) * 9, (x * y) >> 4);
    }
    return image;
}

// `image` as Qt's writer for `format` writes it (JPEG at quality 90); empty when it cannot.
inline QByteArray encodedPicture(const QImage& image, const char* format, bool progressive = false)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    return writer.write(image) ? buffer.data() : QByteArray();
}

} // namespace testsupport
