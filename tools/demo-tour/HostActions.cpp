/*
 * Finds the tour's windows and widgets and acts on them the way a user would. Lookups walk a
 * root's descendants, or the top-level list, and return the first visible match. Input helpers
 * send synthetic clicks, keys and enter events through QtTest. The screen readers grab pixels from
 * the primary screen instead of asking widgets to render. Each helper takes a null widget and then
 * does nothing or returns an empty value, so a lookup can feed an action directly.
 */
#include "HostActions.h"

#include "StreamFrame.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QLabel>
#include <QWindow>
#include <QtTest>

namespace tour {

QWidget* visibleChildOfClass(QWidget* root, const char* className)
{
    if (!root)
        return nullptr;
    // findChildren searches recursively, so a match may sit at any depth; inherits() also accepts
    // subclasses, and the first visible one in child order wins.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->inherits(className) && w->isVisible())
            return w;
    }
    return nullptr;
}

QString textOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return QString();
}

QWidget* visibleChildWithText(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Only labels and buttons can match, since textOf is empty for anything else; the
        // comparison is exact, so "Save" does not match a button showing "Save as".
        if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) && textOf(w) == text)
            return w;
    }
    return nullptr;
}

bool isExposed(QWidget* window)
{
    // A visible widget may still have no native window, or one the window system is not drawing;
    // the QWindow's isExposed answers that.
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

void click(QWidget* w)
{
    if (w)
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void type(QWidget* w, const QString& text)
{
    if (!w)
        return;
    w->setFocus(Qt::MouseFocusReason);
    for (const QChar c : text) {
        // ASCII letters and digits go through keyClick with a real key code; every other character
        // (space, punctuation, non-ASCII) is sent as a Key_unknown click carrying the character as
        // its text.
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void hover(QWidget* w)
{
    if (!w)
        return;
    const QPoint centre = w->rect().center();
    // The enter event carries the centre in widget, window and global coordinates; it is sent
    // directly, so no real pointer moves and no leave event is sent.
    QEnterEvent enter(centre, w->mapTo(w->window(), centre), w->mapToGlobal(centre));
    QApplication::sendEvent(w, &enter);
}

bool clickRow(QListWidget* list, const QString& text)
{
    for (int i = 0; list && i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        bool shows = item->text() == text;
        // A row with an item widget may show its text only in child labels, so each label's text
        // and its "fullText" property are compared as well.
        if (QWidget* row = list->itemWidget(item)) {
            for (QLabel* label : row->findChildren<QLabel*>())
                shows |= label->text() == text || label->property("fullText").toString() == text;
        }
        if (shows) {
            // Scrolling first puts the row inside the viewport, so the centre of visualItemRect is
            // a point that is actually shown; press and release go to the viewport, where the list
            // receives mouse input.
            list->scrollToItem(item);
            const QPoint at = list->visualItemRect(item).center();
            QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            return true;
        }
    }
    return false;
}

QColor screenColour(QWidget* w, const QPointF& at)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!w || !screen)
        return QColor();
    // `at` is a fraction of the widget's size: (0.5, 0.5) on a 200x100 widget is local (100, 50),
    // then mapped to global coordinates for the grab.
    const QPoint centre = w->mapToGlobal(QPoint(int(at.x() * w->width()), int(at.y() * w->height())));
    // A 9x9 patch, from 4 pixels before the point to 4 after it on each axis, is averaged, so one
    // stray pixel barely moves the result.
    const QImage patch = screen->grabWindow(0, centre.x() - 4, centre.y() - 4, 9, 9).toImage();
    return meanColour(patch, patch.rect());
}

double screenShare(QWidget* w, const QColor& colour, int tolerance)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!w || !screen || w->width() < 1 || w->height() < 1)
        return 0;
    const QPoint corner = w->mapToGlobal(QPoint(0, 0));
    // Window 0 grabs the desktop, so these are the pixels on screen over the widget, including
    // native drawing and anything covering it; RGB32 makes pixel() yield plain RGB.
    const QImage shot = screen->grabWindow(0, corner.x(), corner.y(), w->width(), w->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const auto near = [tolerance](int a, int b) { return qAbs(a - b) <= tolerance; };
    qint64 hits = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            hits += near(qRed(p), colour.red()) && near(qGreen(p), colour.green()) &&
                    near(qBlue(p), colour.blue());
        }
    }
    // Example: 3000 matching pixels in a 100x60 widget (6000 pixels) gives 0.5.
    return double(hits) / (double(shot.width()) * shot.height());
}

void key(QWidget* w, int qtKey)
{
    if (w)
        QTest::keyClick(w, Qt::Key(qtKey));
}

QWidget* visibleWindowNamed(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == QLatin1String(objectName))
            return w;
    }
    return nullptr;
}

} // namespace tour
