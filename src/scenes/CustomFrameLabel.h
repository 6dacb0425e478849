#pragma once
// The hover cover of the layout editor's background area: black at half opacity over its whole
// rectangle, holding the editor's "替换" and "删除" buttons. clickedLabel is declared for listeners
// but never sent.
//
// It is a window of its own over the area. A translucent window shows black where it is
// see-through unless a compositing manager runs, so the cover is opaque and paints the picture of
// the area under it (setUnderlay) before the dimming.

#include <QLabel>
#include <QPixmap>

class CustomFrameLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CustomFrameLabel(QWidget* parent = nullptr);

    // What the cover lies over, at the cover's size.
    void setUnderlay(const QPixmap& picture);

signals:
    void clickedLabel();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_underlay;
};
