#pragma once
// How one PDF page becomes a page picture: its pixel size and the picture itself, rendered with
// QtPdf and composited over white. Shared by the page renderer's own process (solvek-pdf-pages,
// which does the rendering) and the conversion worker (which states the sizes), so the two never
// disagree about what a page is.

#include <QImage>
#include <QSize>
#include <QSizeF>

class QPdfDocument;

class PdfPageRaster
{
public:
    // A landscape (or square) page is rendered this wide, a portrait one this high.
    static constexpr int kPageWidth = 1920;
    static constexpr int kPageHeight = 1440;

    // Pixel size of a page of `points` (each side truncated to whole points): kPageWidth wide
    // when landscape or square, kPageHeight high when portrait, the other side scaled and
    // truncated (at least 1 px). Empty for a page under 1 point.
    static QSize pixelSize(const QSizeF& points);

    // The largest picture pixelSize gives on either side: what a page picture may measure.
    static constexpr int kMaxSide = kPageWidth > kPageHeight ? kPageWidth : kPageHeight;

    // Page `index` at pixelSize, over white (pages without a fill come back transparent). Null
    // when the page has no size or QtPdf gives nothing.
    static QImage render(QPdfDocument& document, int index);
};
