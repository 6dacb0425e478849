/*
 * Holds an ordered list of tag items and, through relayout, turns it and the current width into a
 * layout of draw operations and a height. Every mutator ends in relayout, and so does a width
 * change, so the stored layout matches the items. paintEvent only replays that layout. The
 * widget's height is fixed to the layout's, and a new height is announced through layoutChanged.
 */
#include "chat/UserWithTagLabel.h"

#include "chat/ItemChatRecord.h"
#include "core/UntrustedText.h"

#include <QAbstractTextDocumentLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>

UserWithTagLabel::UserWithTagLabel(QWidget* parent) : QLabel(parent) {}

void UserWithTagLabel::addTag(const QString& text, bool gradient, const QGradientStops& stops, const QColor& color)
{
    TagItem item;
    item.text = text;
    item.gradient = gradient;
    item.stops = stops;
    item.color = color;
    addItem(item);
}

void UserWithTagLabel::addGradientTag(const QString& text, const QGradientStops& stops)
{
    // The colour is fully transparent; only the stops describe this tag.
    addTag(text, true, stops, QColor(0, 0, 0, 0));
}

void UserWithTagLabel::addItem(const TagItem& item)
{
    m_items.append(item);
    relayout();
}

void UserWithTagLabel::setUserTags(const ItemChatRecord& record)
{
    // Tag titles and the sender's name come from the room: each is cut as every name shown is.
    // Wrapping measures what is left of the name once per line, so its work grows with the square
    // of its length.
    for (const UserTag& tag : record.tags)
        m_items.append(
            TagItem{solvek::shownName(tag.title), {}, false, {}, QColor(tag.color), 12, 20, true, false});
    // Appended after every tag, so the name is laid out last.
    TagItem name;
    name.text = solvek::shownName(record.from_client_name);
    name.color = QColor(0, 0, 0, 0);
    name.fontSize = 14;
    name.lineHeight = 20;
    name.wraps = true;
    m_items.append(name);
    // One relayout covers the tags and the name together.
    relayout();
}

void UserWithTagLabel::clearTags()
{
    m_items.clear();
    relayout();
}

QString UserWithTagLabel::fitText(const QString& text, int fontSize, int limit,
                                  const chatlabel::TagTextSizer& sizer)
{
    return chatlabel::fitTagText(text, fontSize, limit, sizer);
}

void UserWithTagLabel::relayout()
{
    m_layout = chatlabel::layoutTags(m_items, width());
    // The height is fixed only when it really changed: setFixedHeight resizes the widget, and
    // resizeEvent lets that resize pass because the width stays the same.
    const bool changed = height() != m_layout.height;
    if (changed)
        setFixedHeight(m_layout.height);
    update();
    // Sent after the repaint is queued, and only when the height moved, so listeners hear once per
    // new height.
    if (changed)
        emit layoutChanged(m_layout.height);
}

void UserWithTagLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Height-only resizes leave the layout as it is, including the one that relayout itself
    // causes.
    if (event->size().width() != event->oldSize().width())
        relayout();
}

void UserWithTagLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Ops are painted in list order, each over the ones before it.
    for (const chatlabel::TagDrawOp& op : qAsConst(m_layout.ops)) {
        switch (op.type) {
        case chatlabel::TagDrawOp::Picture:
            p.drawPixmap(op.rect.topLeft(), op.picture);
            break;
        case chatlabel::TagDrawOp::Pill: {
            p.setPen(Qt::NoPen);
            if (op.gradient) {
                // The gradient runs diagonally from the rect's top-left to its bottom-right: a
                // rect at (10,2) sized 40×16 runs from (10,2) to (50,18).
                QLinearGradient g(op.rect.topLeft(), op.rect.topLeft() + QPoint(op.rect.width(), op.rect.height()));
                g.setStops(op.stops);
                p.setBrush(g);
            } else {
                p.setBrush(op.color);
            }
            p.drawRoundedRect(op.rect, 4, 4);
            break;
        }
        case chatlabel::TagDrawOp::Text: {
            QTextDocument doc;
            doc.setDefaultStyleSheet(QStringLiteral("color:white"));
            doc.setHtml(chatlabel::tagTextHtml(op.text, op.fontSize));
            p.save();
            // QTextDocument draws from the origin, so the painter moves to the op's corner and is
            // restored for the ops after it.
            p.translate(op.rect.topLeft());
            doc.drawContents(&p);
            p.restore();
            break;
        }
        }
    }
    emit paintEventFinished(true);
}
