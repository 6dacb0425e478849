/*
 * Draws and runs one tile of the document list: a card with a kind icon, a progress bar, failure
 * marks, a thumbnail, a name and size footer, and a hover overlay whose buttons follow the state.
 * startConvert runs an analysisPdfThread on the source path. Its progress fills the bar; at 100
 * the tile takes the page folder and key and shows the thumbnail, and a failure shows the fail
 * marks and a retry button. setRestoredInfo fills a tile from saved data without converting.
 * Presses on the overlay labels are filtered by object name; m_deleted and m_restartWhenIdle
 * decide what a late worker signal still does.
 */
#include "documents/DocumentCreateWidget.h"

#include "core/DataCenter.h"
#include "core/ImageUtils.h"
#include "core/UntrustedText.h"
#include "documents/DocumentCacheEntry.h"
#include "documents/DocumentFolders.h"
#include "documents/DocumentDialogs.h"
#include "documents/DocumentListRules.h"
#include "documents/analysisPdfThread.h"
#include "widgets/LogoutDialog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QProgressBar>

namespace
{

constexpr int kOverlayHeight = 32;
constexpr int kButtonFontPx = 14;
constexpr int kNameElideWidth = 118;
constexpr int kShortNameWidth = 64;
constexpr int kThumbnailRadius = 4;

// Overlay buttons by state, left to right (object name, text).
struct OverlayButton {
    const char* objectName;
    const char* text;
};
// Failed gives retry and delete, Done gives use and delete, and every other state gives delete
// only. The object names are what eventFilter matches.
QList<OverlayButton> buttonsFor(int state)
{
    const OverlayButton del{"lblDel", "删除"};
    if (state == DocumentCreateWidget::StateFailed)
        return {{"lblRetry", "重新上传"}, del};
    if (state == DocumentCreateWidget::StateDone)
        return {{"lblUse", "应用"}, del};
    return {del};
}

QLabel* makeLabel(QWidget* parent, const QRect& geometry, const QString& style,
                  const QString& text = QString())
{
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setStyleSheet(style);
    // Plain text, so a file name is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

TransparentLabel::TransparentLabel(QWidget* parent) : QLabel(parent)
{
    // Translucent, so only the overlay frame's half-dark rounded rectangle shows.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

DocumentCreateWidget::DocumentCreateWidget(QString path, int kind, int identifier, QWidget* parent)
    : QWidget(parent), m_sourcePath(std::move(path)), m_kind(kind), m_id(identifier),
      m_userDocDir(CDataCenter::getInstance()->userDocDir)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);

    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("frame"));
    m_frame->setGeometry(0, 0, kWidth, kHeight);
    m_frame->setStyleSheet(QStringLiteral("#frame{background-color:#121326;border-radius:4px;}"));

    m_thumbnail = new QLabel(m_frame);
    m_thumbnail->setObjectName(QStringLiteral("thumbnail"));
    m_thumbnail->hide();

    m_kindIcon = new QLabel(m_frame);
    m_kindIcon->setObjectName(QStringLiteral("kindIcon"));
    m_kindIcon->setGeometry(0, 0, 36, 18);
    // The picture kind gets the image icon; every other kind gets the document icon.
    m_kindIcon->setPixmap(QPixmap(kind == doclist::kKindPicture ? QStringLiteral(":/images/live/image.png")
                                                                : QStringLiteral(":/images/live/docm.png"))
                              .scaled(36, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    m_progress = new QProgressBar(m_frame);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setGeometry(18, 54, 144, 4);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar{background-color:#DEE3E8;border:none;border-radius:2px;}"
                       "QProgressBar::chunk{background-color:#0669F5;border-radius:2px;}"));
    // Centred: a 50 px label at (kWidth - 50) / 2.
    m_progressText = makeLabel(m_frame, QRect((kWidth - 50) / 2, 70, 50, 16),
                               QStringLiteral("color:#FFFFFF;font-size:12px;background:transparent;"),
                               QStringLiteral("转码中..."));
    m_progressText->setObjectName(QStringLiteral("progressText"));

    m_failIcon = new QLabel(m_frame);
    m_failIcon->setObjectName(QStringLiteral("failIcon"));
    m_failIcon->setGeometry(76, 40, 28, 28);
    m_failIcon->setPixmap(QPixmap(QStringLiteral(":/images/live/fileanasisyFaild.png"))
                              .scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_failText = makeLabel(m_frame, QRect(67, 80, 60, 18),
                           QStringLiteral("color:#FFFFFF;font-size:12px;background:transparent;"),
                           QStringLiteral("转码失败"));
    m_failText->setObjectName(QStringLiteral("failText"));
    m_failIcon->hide();
    m_failText->hide();

    m_bottom = new QFrame(m_frame);
    m_bottom->setObjectName(QStringLiteral("bottomframe"));
    m_bottom->setGeometry(0, 116, kWidth, 20);
    m_bottom->setStyleSheet(QStringLiteral("#bottomframe{background-color:rgba(0,0,0,50);"
                                           "border-bottom-left-radius:4px;border-bottom-right-radius:4px;}"));
    const QString bottomText = QStringLiteral("color:#FFFFFF;font-size:12px;background:transparent;");
    m_nameLabel = makeLabel(m_bottom, QRect(6, 1, 120, 18), bottomText);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_sizeLabel = makeLabel(m_bottom, QRect(135, 1, 50, 18), bottomText);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));

    // The overlay is a child of the tile, not of m_frame, and shows only between enterEvent and
    // leaveEvent.
    m_overlay = new TransparentLabel(this);
    m_overlay->setObjectName(QStringLiteral("overlay"));
    m_overlayFrame = new QFrame(m_overlay);
    m_overlayFrame->setObjectName(QStringLiteral("overlayFrame"));
    m_overlayFrame->setStyleSheet(
        QStringLiteral("#overlayFrame{background-color:rgba(0,0,0,100);border-radius:4px;}"));
    m_overlayLayout = new QHBoxLayout(m_overlayFrame);
    m_overlayLayout->setContentsMargins(8, 6, 8, 6);
    m_overlayLayout->setSpacing(8);
    m_overlay->hide();
    updateButtons();
}

DocumentCreateWidget::~DocumentCreateWidget()
{
    // The worker is a child: its destructor ends a running conversion and waits for the thread.
    CDataCenter::getInstance()->documentWidgets.removeAll(this);
}

// The worker is made on the first call and reused on retries; its signals are connected only when
// it is made, so they are never connected twice.
void DocumentCreateWidget::startConvert()
{
    setState(StateNew);
    if (!m_worker) {
        m_worker = new analysisPdfThread(m_sourcePath, this);
        connect(m_worker, &analysisPdfThread::sendpercent, this, &DocumentCreateWidget::recv_percentslot);
        connect(m_worker, &analysisPdfThread::sendFaildInfo, this, &DocumentCreateWidget::onConvertFailed);
        connect(m_worker, &QThread::finished, this, &DocumentCreateWidget::onWorkerFinished);
    }
    // m_name and m_size go to getFileInfo before fillNameAndSize reads them for the footer.
    m_worker->getFileInfo(m_name, m_size);
    m_worker->start(QThread::InheritPriority);
    showConverting(true);
    fillNameAndSize();
    updateButtons();
}

// setRestoredInfo fills the tile from saved data and shows page 0 as the thumbnail.
void DocumentCreateWidget::setRestoredInfo(const QString& pageDir, const QString& name, qint64 size,
                                           int state, int kind)
{
    m_sourcePath.clear();
    m_pageDir = pageDir;
    m_name = name;
    m_size = size;
    m_kind = kind;
    showConverting(false);
    fillNameAndSize();
    // showThumbnail sets StateDone and leaves the buttons alone; the saved state is set after it,
    // so the buttons are built once for the saved state.
    showThumbnail(DocumentCacheEntry::pagePath(pageDir, 0), false);
    setState(state);
    updateButtons();
}

// Only stores the state; callers rebuild the overlay with updateButtons.
void DocumentCreateWidget::setState(int state)
{
    m_state = state;
}

// Starting a conversion resets the bar and hides the fail marks and any old thumbnail; ending one
// only hides the bar and its text.
void DocumentCreateWidget::showConverting(bool converting)
{
    m_progress->setVisible(converting);
    m_progressText->setVisible(converting);
    if (converting) {
        m_progress->setValue(0);
        m_failIcon->hide();
        m_failText->hide();
        m_thumbnail->hide();
    }
}

void DocumentCreateWidget::fillNameAndSize()
{
    // Polished first so the style sheet's font is in place before the name is measured.
    m_nameLabel->ensurePolished();
    const QFontMetrics metrics(m_nameLabel->font());
    const int width = metrics.horizontalAdvance(m_name);
    // Example: a name 50 px wide gets a 58 px label; anything wider than kShortNameWidth gets 120
    // px and is cut in the middle to kNameElideWidth.
    m_nameLabel->setGeometry(6, 1, width <= kShortNameWidth ? width + 8 : 120, 18);
    m_nameLabel->setText(metrics.elidedText(m_name, Qt::ElideMiddle, kNameElideWidth));
    // File names come from outside: a tool tip would take "<b>" for markup.
    m_nameLabel->setToolTip(solvek::plainToolTip(m_name));
    m_sizeLabel->setText(formatFileSize(m_size));
}

void DocumentCreateWidget::showThumbnail(const QString& imagePath, bool rebuildButtons)
{
    QImageReader reader(imagePath);
    const QSize size = reader.size();
    QImage image;
    // Only the header size is read first; the image is decoded only when its pixel count,
    // multiplied in 64 bits, is within ImageUtils::kMaxPixels.
    if (size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= ImageUtils::kMaxPixels)
        image = reader.read();
    if (image.isNull()) {
        // Nothing to divide by: the tile stays without a picture.
        qWarning() << "thumbnail not readable:" << imagePath;
        m_thumbnail->clear();
        m_thumbnail->hide();
    } else {
        const int w = image.width();
        const int h = image.height();
        const double r = double(w) / double(h);
        QRect geometry;
        QPixmap pixmap;
        // A wide image fills the width and is centred vertically. Example: 1600 x 900 gives r ≈
        // 1.78 and a height of kWidth / 1.78; qMax keeps it at least 1.
        if (w > h) {
            const int b = qMax(1, int(kWidth / r));
            geometry = QRect(0, (kHeight - b) / 2, kWidth, b);
            pixmap =
                QPixmap::fromImage(image.scaled(kWidth, b, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            // Corners are rounded only when the picture is within 2 px of the full height, so they
            // meet the card's own rounded corners.
            if (qAbs(b - kHeight) <= 2)
                pixmap = ImageUtils::roundedPixmap(pixmap, kThumbnailRadius);
        } else if (w == h) {
            geometry = QRect((kWidth - kHeight) / 2, 0, kHeight, kHeight);
            pixmap = QPixmap::fromImage(
                image.scaled(kHeight, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        } else {
            // A tall image fills the height and is centred horizontally, r * kHeight wide.
            const int b = qMax(1, int(r * kHeight));
            geometry = QRect((kWidth - b) / 2, 0, b, kHeight);
            pixmap =
                QPixmap::fromImage(image.scaled(b, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        m_thumbnail->setGeometry(geometry);
        m_thumbnail->setPixmap(pixmap);
        m_thumbnail->show();
    }
    // The state becomes Done even when the picture could not be read, so the tile still offers
    // use.
    setState(StateDone);
    if (rebuildButtons)
        updateButtons();
}

// The overlay is rebuilt from buttonsFor(m_state) and sized from its own parts.
void DocumentCreateWidget::updateButtons()
{
    // The labels may be in the middle of their own mouse event: they go later.
    while (QLayoutItem* item = m_overlayLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->removeEventFilter(this);
            // With its name cleared, a press still queued for an old label matches nothing in
            // eventFilter.
            widget->setObjectName(QString());
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<OverlayButton> buttons = buttonsFor(m_state);
    // Width starts with the two 8 px margins. Example for Done: 16, plus 28 for "应用" (2 characters
    // of 14 px), plus 17 for the line and its spacings, plus 28 for "删除", gives 89, centred over
    // the tile.
    int width = 8 + 8;
    for (int i = 0; i < buttons.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame(m_overlayFrame);
            line->setFixedSize(1, 20);
            line->setStyleSheet(QStringLiteral("background-color:rgba(255,255,255,51);"));
            m_overlayLayout->addWidget(line);
            width += 1 + 8 + 8;
        }
        const QString text = QString::fromUtf8(buttons[i].text);
        auto* label = new QLabel(text, m_overlayFrame);
        label->setObjectName(QLatin1String(buttons[i].objectName));
        label->setFixedSize(text.size() * kButtonFontPx, 20);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(
            QStringLiteral("color:#FFFFFF;font-size:14px;font-weight:bold;background:transparent;"));
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
        m_overlayLayout->addWidget(label);
        width += label->width();
    }
    m_overlay->setGeometry((kWidth - width) / 2, (kHeight - kOverlayHeight) / 2, width, kOverlayHeight);
    m_overlayFrame->setGeometry(0, 0, width, kOverlayHeight);
}

void DocumentCreateWidget::enterEvent(QEvent* event)
{
    m_overlay->show();
    m_overlay->raise();
    QWidget::enterEvent(event);
}

void DocumentCreateWidget::leaveEvent(QEvent* event)
{
    m_overlay->hide();
    QWidget::leaveEvent(event);
}

bool DocumentCreateWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only left-button presses on overlay labels are acted on; everything else goes to the base
    // filter.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QString name = watched->objectName();
        if (name == QLatin1String("lblDel")) {
            onDeleteClicked();
            return true;
        }
        if (name == QLatin1String("lblRetry")) {
            onRetryClicked();
            return true;
        }
        if (name == QLatin1String("lblUse")) {
            onUseClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentCreateWidget::recv_percentslot(float value)
{
    m_progress->setValue(int(value));
    // Values below 100 only move the bar; exactly 100 ends the run.
    if (value != 100.f)
        return;
    m_worker->requestInterruption();
    m_worker->quit();
    // A tile deleted during the run takes the page folder and key only so that they can be
    // removed, and shows nothing.
    if (m_deleted) {
        // Deleted while its last page was being put in place: what it made goes too.
        m_pageDir = m_worker->getPageDir();
        m_key = m_worker->getCacheKey();
        if (!m_keepCacheFolders)
            removeCachedFolders();
        return;
    }
    showConverting(false);
    m_pageDir = m_worker->getPageDir();
    m_key = m_worker->getCacheKey();
    showThumbnail(m_worker->getThumbnailPath(), true);
}

void DocumentCreateWidget::onConvertFailed(const QString& text)
{
    m_worker->requestInterruption();
    m_worker->quit();
    // The state is set before updateButtons, so the retry button appears.
    setState(StateFailed);
    updateButtons();
    showConverting(false);
    m_failIcon->show();
    m_failText->show();
    emit sendFileFaild(text);
}

void DocumentCreateWidget::onDeleteClicked()
{
    qDebug() << "clicked lblDel";
    LogoutDialog confirm;
    confirm.setDeleteContent(QStringLiteral("删除文件"), m_name, QStringLiteral("确 定"), true);
    confirm.setWindowModality(Qt::ApplicationModal);
    // A cancelled confirmation leaves the tile and its conversion untouched.
    if (DocumentDialogs::runModal(confirm) != QDialog::Accepted)
        return;
    setState(StateDone);
    // A conversion of a deleted tile has no one to report to.
    if (m_worker && m_worker->isRunning())
        m_worker->requestInterruption();
    // Cleared so that onWorkerFinished does not start a deleted tile again; m_deleted makes a late
    // 100 remove folders instead of showing a thumbnail.
    m_restartWhenIdle = false;
    m_keepCacheFolders = false;
    m_deleted = true;
    emit sendDelSig(m_id);
    if (!m_keepCacheFolders)
        removeCachedFolders();
}

// The folder holding, or about to hold, the tile's pages. During a conversion it is derived from
// the source path and size; otherwise it is empty.
QString DocumentCreateWidget::cacheFolder() const
{
    if (!m_pageDir.isEmpty())
        return m_pageDir;
    if ((m_state == StateNew || m_state == StateRetrying) && m_worker && !m_userDocDir.isEmpty())
        return DocumentCacheEntry::pageDirFor(m_userDocDir,
                                              analysisPdfThread::cacheKeyFor(m_sourcePath, m_size));
    return QString();
}

void DocumentCreateWidget::removeCachedFolders()
{
    // Only a converted or restored tile has a page folder, named by the key inside the per-user
    // folder; a key that could name anything else removes nothing. Its conversion removed its own
    // work folder; the one an older version named by the key goes with the tile.
    if (m_pageDir.isEmpty() || m_userDocDir.isEmpty() || !DocumentCacheEntry::isSafeKey(m_key) ||
        m_pageDir != DocumentCacheEntry::pageDirFor(m_userDocDir, m_key))
        return;
    // A link found in either place goes as a link: what it points at is not the tile's. The
    // folders leave their places at once; what is in them is removed off the window's thread.
    DocumentFolders::removeLater(m_userDocDir, m_key);
    DocumentFolders::removeLater(m_userDocDir, analysisPdfThread::olderWorkFolderOf(m_key));
}

void DocumentCreateWidget::onRetryClicked()
{
    // Only a failed tile that has a worker can retry.
    if (m_state != StateFailed || !m_worker)
        return;
    setState(StateRetrying);
    showConverting(true);
    updateButtons();
    // QThread::start does nothing while the earlier run still idles towards its end.
    if (m_worker->isRunning()) {
        m_restartWhenIdle = true;
        m_worker->requestInterruption();
    } else {
        m_worker->start(QThread::InheritPriority);
    }
}

void DocumentCreateWidget::onWorkerFinished()
{
    // Only a retry that was waiting for the old run to end acts here.
    if (!m_restartWhenIdle)
        return;
    m_restartWhenIdle = false;
    // finished() is sent just before the thread stops running.
    m_worker->wait();
    m_worker->start(QThread::InheritPriority);
}

void DocumentCreateWidget::onUseClicked()
{
    // Use is offered only in StateDone. StateInUse then leaves delete as the only button, and the
    // page folder and name are sent.
    if (m_state != StateDone)
        return;
    setState(StateInUse);
    updateButtons();
    emit sendUseSig(m_pageDir, m_name);
}
