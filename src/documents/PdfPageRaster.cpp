#include "documents/PdfPageRaster.h"

#include <QPainter>
#include <QPdfDocument>

QSize PdfPageRaster::pixelSize(const QSizeF& points)
{
    const int w = int(points.width());
    const int h = int(points.height());
    if (w < 1 || h < 1)
        return QSize();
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
    const QImage rendered = document.render(index, pixels);
    if (rendered.isNull())
        return QImage();
    QImage page(pixels, QImage::Format_RGB32);
    if (page.isNull())
        return QImage();
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, rendered);
    return page;
}
