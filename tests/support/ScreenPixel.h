#pragma once
// Reading what is on the screen back, one pixel at a time, for the tests on an X server of their
// own (see PrivateXServer.h), and telling the test pictures' plain colours apart.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace testsupport
{
inline QColor screenPixel(const QPoint& global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The share of the screen's pixels in `area` (global coordinates) that lie within `tolerance` of
// `colour` in every channel: what the X server shows there, whatever the widgets believe.
inline double screenShareOf(const QRect& area, const QColor& colour, int tolerance = 2)
{
    if (area.isEmpty())
        return 0;
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    qint64 hits = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            hits += near(qRed(line[x]), colour.red()) && near(qGreen(line[x]), colour.green()) &&
                    near(qBlue(line[x]), colour.blue());
    }
    return double(hits) / (double(shot.width()) * shot.height());
}

// A widget's rectangle on the screen.
inline QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

inline bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
inline bool isGreen(const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }
inline bool isBlue(const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
} // namespace testsupport
