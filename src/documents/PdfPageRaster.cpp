/*
 * Turns a page size in points into a picture size with one fixed side, and renders a page with
 * QtPdf. render sizes each page through pixelSize, then flattens any transparency onto white, so
 * every picture it returns is opaque RGB32.
 */
#include "documents/PdfPageRaster.h"

#include <QPainter>
#include <QPdfDocument>

QSize PdfPageRaster::pixelSize(const QSizeF& points)
{
    const int w = int(points.width());
    const int h = int(points.height());
    if (w < 1 || h < 1)
        return QSize();
    // Example: an 842 x 595 point landscape page has scale 1920/842 ≈ 2.280, so it is 1920 x
    // int(595 × 2.280) = 1920 x 1356. The same page in portrait gets int(595 × 1440/842) = 1017 x
    // 1440.
    if (w >= h) {
        const float scale = float(kPageWidth) / float(w);
        return QSize(kPageWidth, qMax(1, int(float(h) * scale)));
    }
    const float scale = float(kPageHeight) / float(h);
    return QSize(qMax(1, int(float(w) * scale)), kPageHeight);
}

QImage PdfPageRaster::render(QPdfDocument& document, int index)
{
    const QSize pixels = pixelSize(document.pageSize(index));
    if (pixels.isEmpty())
        return QImage();
    QImage page = document.render(index, pixels);
    if (page.isNull())
        return QImage();
    // Any format other than ARGB32 is drawn onto a fresh white RGB32 image instead. If that image
    // cannot be allocated, the page comes back null.
    if (page.format() != QImage::Format_ARGB32) {
        QImage white(page.size(), QImage::Format_RGB32);
        if (white.isNull())
            return QImage();
        white.fill(Qt::white);
        QPainter painter(&white);
        painter.drawImage(0, 0, page);
        return white;
    }
    // Over white in place: most pixels are opaque or empty, and QPainter's general blend costs as
    // much as rendering the page.
    for (int y = 0; y < page.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const QRgb c = line[x];
            const uint a = qAlpha(c);
            if (a == 255)
                continue;
            // This is source-over onto white with straight alpha, rounded to nearest. Example: a
            // channel of 0 at alpha 128 gives (0 + 255×127 + 127)/255 = 127, and alpha 0 gives 255
            // whatever the colour.
            const auto over = [a](uint v) { return (v * a + 255 * (255 - a) + 127) / 255; };
            line[x] = qRgb(int(over(uint(qRed(c)))), int(over(uint(qGreen(c)))), int(over(uint(qBlue(c)))));
        }
    }
    // Every pixel is opaque now, so the same bytes are relabelled as RGB32 rather than converted.
    page.reinterpretAsFormat(QImage::Format_RGB32);
    return page;
}
