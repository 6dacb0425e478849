/*
 * Shared helpers for the scene tiles: a rounded frame painter, placement of a floating toolbar at
 * the tile's lower left in screen coordinates, a move drag carrying plain text, a plain-text
 * elided anchor name, and construction of a frameless translucent toolbar. The toolbar holds a
 * name label, a stretch, then fixed-size buttons. Drags go through the function object that
 * tileDragStarter returns, which callers can replace, so startTileDrag never builds a QDrag
 * itself. Because the toolbar is its own top-level window, placeToolBar has to run again whenever
 * the tile moves.
 */
#include "cohost/SceneTile.h"

#include "core/UntrustedText.h"

#include <QDrag>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

namespace scenetile
{

void paintTileFrame(QWidget* tile)
{
    QPainter painter(tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(81, 88, 126));
    painter.setBrush(QColor(23, 26, 44));
    // The rectangle is one pixel short of the widget on each axis, so the antialiased outline
    // stays inside the painted area. The corners have a 10-pixel radius.
    painter.drawRoundedRect(QRect(0, 0, tile->width() - 1, tile->height() - 1), 10, 10);
}

void placeToolBar(QWidget* tile, QWidget* toolBar)
{
    if (!tile || !toolBar)
        return;
    // The tile's origin is mapped to the screen. Example: a tile at screen (100, 200) with height
    // 118 puts the bar's top at 318 - kToolBarAboveBottom.
    const QPoint global = tile->mapToGlobal(QPoint(0, 0));
    toolBar->setGeometry(global.x() + kToolBarLeft, global.y() + tile->height() - kToolBarAboveBottom,
                         toolBar->width(), toolBar->height());
}

TileDragStarter& tileDragStarter()
{
    // A function-local static that callers may overwrite. The default runs a blocking move drag
    // owned by the source widget and returns the action the drop chose.
    static TileDragStarter starter = [](QWidget* source, QMimeData* mime) {
        auto* drag = new QDrag(source);
        drag->setMimeData(mime);
        return drag->exec(Qt::MoveAction);
    };
    return starter;
}

Qt::DropAction startTileDrag(QWidget* source, const QString& text)
{
    // The mime data is passed to the starter. With the default starter, the QDrag takes ownership
    // of it through setMimeData.
    auto* mime = new QMimeData;
    mime->setText(text);
    return tileDragStarter()(source, mime);
}

void showAnchorName(QLabel* label, const QString& name, const QString& style)
{
    // Names come from the service: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    // Polishing applies the style sheet's font first, so the elision below measures with the font
    // the label will draw with.
    label->ensurePolished();
    label->setText(
        label->fontMetrics().elidedText(solvek::shownName(name), Qt::ElideRight, kAnchorNameWidth));
    // The tooltip holds the full name, because the shown text may be cut to kAnchorNameWidth
    // pixels with a trailing ellipsis.
    label->setToolTip(solvek::plainToolTip(name));
    label->show();
}

ToolBarForm buildToolBar(QWidget* bar, const char* title, QSize size, std::initializer_list<const char*> buttonNames)
{
    ToolBarForm form;
    bar->setObjectName(QString::fromLatin1(title));
    bar->setWindowTitle(QString::fromLatin1(title));
    bar->resize(size);
    form.layout = new QHBoxLayout(bar);
    form.layout->setObjectName("horizontalLayout");
    form.layout->setSpacing(2);
    form.layout->setContentsMargins(4, 0, 4, 0);
    form.nameLabel = new QLabel(bar);
    form.nameLabel->setObjectName("anchor_label");
    form.layout->addWidget(form.nameLabel);
    form.layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Buttons are created in the order given and stored in form.buttons in that order, so callers
    // find them by position.
    for (const char* name : buttonNames) {
        auto* button = new QPushButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(20, 20);
        button->setStyleSheet("background-color: rgba(0, 0, 0, 0.5);border-radius: 4px;");
        button->setIconSize(QSize(16, 16));
        form.layout->addWidget(button);
        form.buttons << button;
    }
    // Tool plus frameless makes the bar a separate floating window, which is why placeToolBar
    // works in global coordinates.
    bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    bar->setAttribute(Qt::WA_TranslucentBackground);
    return form;
}

} // namespace scenetile
