/*
 * A small frameless tool window showing an icon and a one-line notice on a white frame with
 * rounded 4-px corners; setText replaces the default notice.
 */
#include "widgets/PopTipDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>

PopTipDlg::PopTipDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // The window's corners outside the frame's radius show through.
    setAttribute(Qt::WA_TranslucentBackground);
    resize(300, 40);

    auto* frame = new QFrame(this);
    frame->setGeometry(0, 0, 300, 40);
    frame->setStyleSheet(QStringLiteral("QFrame{background-color:#ffffff;border:none;border-radius:4px;}"));

    m_iconLabel = new QLabel(frame);
    m_iconLabel->setFixedSize(16, 16);
    const QPixmap icon(QStringLiteral(":/images/live/tip.png"));
    // If the resource fails to load, the label stays empty but keeps its 16x16 space.
    if (!icon.isNull())
        m_iconLabel->setPixmap(icon.scaled(16, 16, Qt::IgnoreAspectRatio));

    m_textLabel = new QLabel(frame);
    m_textLabel->setText(QStringLiteral("功能正在升级维护中，敬请期待！"));
    m_textLabel->setStyleSheet(QStringLiteral(
        "QLabel{font-family: Microsoft YaHei;font-size: 14px;font-weight: 400;color: #191919;}"));

    auto* layout = new QHBoxLayout(frame);
    // With the 40-px height, the 9-px top and bottom margins leave 22 px for the row.
    layout->setContentsMargins(18, 9, 16, 9);
    // Expanding spacers on both sides centre the icon and text across the 300-px frame.
    layout->addItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_textLabel);
    layout->addItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));
    layout->setSpacing(8);
}

void PopTipDlg::setText(const QString& text)
{
    m_textLabel->setText(text);
}
