/*
 * Paints a stored picture unscaled from the top-left corner, then covers the whole label with
 * half-opaque black; each new picture schedules a repaint.
 */
#include "scenes/CustomFrameLabel.h"

#include <QPainter>

CustomFrameLabel::CustomFrameLabel(QWidget* parent) : QLabel(parent) {}

void CustomFrameLabel::setUnderlay(const QPixmap& picture)
{
    m_underlay = picture;
    update();
}

void CustomFrameLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_underlay);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawRect(rect());
}
