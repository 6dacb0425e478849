/*
 * A fixed-width tile that shows the host's live camera view, or a rounded avatar fetched over the
 * network when the camera is not shown. It also carries an in-use badge and a tool widget whose
 * camera, mic and mirror buttons drive LiveCore. setAnchorPhoto shows the tool widget and starts
 * the avatar fetch. handleAvatarReply filters the reply and hands decoding to PictureDecoder,
 * whose callback sets the rounded pixmap. The flags m_cameraPresent, m_cameraShown and
 * m_dragEnabled together decide whether the camera view or the photo is shown, and whether the
 * badge appears. A left-button drag past the platform threshold starts a tile drag carrying the
 * text "0".
 */
#include "cohost/SceneWidget.h"

#include "cohost/SceneTile.h"
#include "cohost/SceneWidgetToolWidget.h"
#include "core/AvatarReply.h"
#include "core/DataCenter.h"
#include "core/ImageUtils.h"
#include "core/PictureDecoder.h"
#include "core/NetUtils.h"
#include "core/RoomPictureRequest.h"
#include "engine/EngineDisplayView.h"
#include "engine/LiveCore.h"
#include "widgets/RoundLabel.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVBoxLayout>

namespace
{
const char kCameraSource[] = "camera source";
const char kBadgeText[] = "画面应用中";
const int kAvatarSide = 80;
const int kAvatarRadius = 20;
// Transfer timeout shared by every SceneWidget and changed only through setAvatarTimeoutMs. It is
// read when a request is built, so a change affects only later fetches.
int s_avatarTimeoutMs = solvek::kAvatarTimeoutMs;

} // namespace

void SceneWidget::setAvatarTimeoutMs(int ms)
{
    s_avatarTimeoutMs = ms;
}

SceneWidget::SceneWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("SceneWidget");
    setWindowTitle("Form");
    resize(209, 118);
    setFixedWidth(209);
    label = new QLabel(this);
    label->setObjectName("label");
    label->setGeometry(120, 10, 71, 21);
    QFont badgeFont("Microsoft YaHei");
    badgeFont.setWeight(QFont::Normal);
    label->setFont(badgeFont);
    photo_label = new RoundLabel(this);
    photo_label->setObjectName("photo_label");
    photo_label->setGeometry(72, 25, 79, 79);
    tool_widget = new SceneWidgetToolWidget(this);
    tool_widget->setObjectName("tool_widget");
    tool_widget->setGeometry(2, 100, 205, 16);

    setStyleSheet("background-color: #171A2C");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only the camera view is in the layout, where it fills the whole tile. The badge, photo and
    // tool widget are placed by hand.
    m_cameraView = new EngineDisplayView<QLabel>(this);
    m_cameraView->setObjectName("camera_view");
    layout->addWidget(m_cameraView);

    tool_widget->hide(); // until the host is known

    label->setText(QString::fromUtf8(kBadgeText));
    label->setStyleSheet(
        "font-family: Microsoft YaHei;font-size: 12px; color: white; background-color: rgba(0, 0, "
        "0, 0.5); padding-left:2px; padding-right:2px;border-radius: 4px;");
    label->hide();
    // Pins the badge 3 pixels from the right edge. With the fixed width of 209 and the badge width
    // of 71 set above, it lands at x = 135.
    label->move(width() - label->width() - 3, 10);

    // The tile starts with the camera view visible and the photo hidden.
    showCameraView(true);

    connect(tool_widget, &SceneWidgetToolWidget::sigCameraBtnClick, this, &SceneWidget::handleCameraBtnClick);
    connect(tool_widget, &SceneWidgetToolWidget::sigMicBtnClick, this, &SceneWidget::handleMicBtnClick);
    connect(tool_widget, &SceneWidgetToolWidget::sigMirrorBtnClick, this, &SceneWidget::handleMirrorBtnClick);
}

SceneWidget::~SceneWidget()
{
    tool_widget->hide();
    qDebug() << "SceneWidget::~SceneWidget()";
}

void SceneWidget::showCameraView(bool show)
{
    // The camera view and the photo are always set to opposite visibility.
    m_cameraView->setVisible(show);
    photo_label->setVisible(!show);
}

WId SceneWidget::cameraViewWinId()
{
    // winId gives the view a native window if it has none yet, and returns its handle.
    return m_cameraView->winId();
}

void SceneWidget::setAnchorPhoto(LoginInfo* info)
{
    m_loginInfo = info;
    // A null info clears the stored pointer and changes nothing else.
    if (!info)
        return;
    tool_widget->show();
    placeToolWidget();
    tool_widget->setAnchorName(info->name);

    // The address comes from the service: only a web address outside the host's own machine and
    // network is fetched (never a local file), sent where its host was judged to resolve. The
    // request keeps the default TLS configuration (verified peers, the library's protocols).
    if (!ImageUtils::isRoomPictureAddress(info->photo))
        return;
    // The manager is created once per widget and reused, so the finished signal is connected only
    // once.
    if (!m_avatarManager) {
        m_avatarManager = new QNetworkAccessManager(this);
        connect(m_avatarManager, &QNetworkAccessManager::finished, this, &SceneWidget::handleAvatarReply);
    }
    QNetworkRequest request{QUrl(info->photo)};
    request.setTransferTimeout(s_avatarTimeoutMs);
    // Nothing is sent here directly. The first callback issues the GET with the request as
    // adjusted by prepareRoomPictureRequest, and caps the reply at kMaxAvatarReplyBytes. The
    // second callback does nothing.
    solvek::prepareRoomPictureRequest(
        request, this,
        [this](const QNetworkRequest& judged) {
            solvek::limitReplySize(m_avatarManager->get(judged), solvek::kMaxAvatarReplyBytes);
        },
        [] {});
}

void SceneWidget::handleAvatarReply(QNetworkReply* reply)
{
    // deleteLater comes before every early return, so each reply is released whether it failed,
    // had the wrong type or was decoded.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Network error:" << solvek::replyError(reply);
        return;
    }
    if (!solvek::isAvatarContentType(reply->header(QNetworkRequest::ContentTypeHeader)))
        return;
    // Decoded off the window's thread.
    PictureDecoder::decodeLater(
        reply->readAll(), QSize(kAvatarSide, kAvatarSide), this, [this](const QImage& image) {
            // Scaling ignores the aspect ratio, so the picture is exactly 80 by 80 before its
            // corners are rounded with radius 20.
            const QPixmap picture = QPixmap::fromImage(image).scaled(
                kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // A failed decode yields a null pixmap, and the previous photo is kept.
            if (picture.isNull())
                return;
            photo_label->setPixmap(ImageUtils::roundedPixmap(picture, kAvatarRadius));
            photo_label->setStyleSheet("background: transparent;");
        });
}

void SceneWidget::setDeviceAvailability(bool hasMic, bool hasCamera)
{
    if (!hasMic)
        tool_widget->setNoMic();
    if (!hasCamera) {
        tool_widget->setNoCamera();
        // Once cleared, m_cameraPresent keeps the camera view hidden in setCameraShown and the
        // button handlers, since none of them sets it again.
        m_cameraPresent = 0;
        showCameraView(false);
    }
}

void SceneWidget::setCameraShown(bool shown)
{
    m_cameraShown = shown;
    // The view needs both a present camera and shown set. Showing also hides the badge, while
    // hiding leaves the badge as it was.
    showCameraView(m_cameraPresent && shown);
    if (shown)
        label->hide();
}

void SceneWidget::setInUseBadgeVisible(bool visible)
{
    label->setVisible(visible);
}

bool SceneWidget::inUseBadgeVisible() const
{
    // isHidden reads the label's own flag rather than on-screen visibility, so this reports the
    // badge state even when the tile itself is hidden.
    return !label->isHidden();
}

void SceneWidget::setInUseState()
{
    // With drag off, mouseMoveEvent no longer starts tile drags, and handleCameraBtnClick shows
    // the badge whenever the camera is not shown.
    m_dragEnabled = false;
    // The camera now lives on the canvas until the canvas hands it back.
    m_cameraShown = false;
    m_cameraView->hide();
    photo_label->show();
    label->show();
}

void SceneWidget::handleCameraBtnClick(bool status)
{
    // A true status means the camera is switched off, so the source gets the inverse. Example:
    // status false enables the source and shows the view if the camera is present and shown.
    LiveCore::get_instance()->source_set_camera_enabled(kCameraSource, !status);
    showCameraView(m_cameraPresent && m_cameraShown && !status);
    // Only a camera on the canvas that cannot be dragged back is "in use".
    label->setVisible(!(m_dragEnabled || m_cameraShown));
    emit sigCameraStatusChange(!status);
}

void SceneWidget::handleMicBtnClick(bool status)
{
    LiveCore* core = LiveCore::get_instance();
    // Outside co-host mode the mic source itself follows the button: a true status turns it off.
    if (m_liveMode != CohostMode) {
        core->core_set_mic_source(!status);
        return;
    }
    // In the room the host is muted towards the room; the source is only switched back on, so an
    // unmute always has something to send.
    emit sigSetLocalAudio(status);
    // Example: status true (mute) only emits sigSetLocalAudio(true), while status false also
    // switches the source on.
    if (!status)
        core->core_set_mic_source(true);
    emit sigMicStatusChange(!status);
}

void SceneWidget::handleMirrorBtnClick(bool)
{
    // With no camera, the click is ignored and the mirror flag is not toggled.
    if (LiveCore::get_instance()->core_get_camera_count() == 0)
        return;
    m_mirror = !m_mirror;
    // The flag is written to the data center's cameraMirror before sendMirrorStatus is emitted, so
    // receivers that read it see the new value.
    CDataCenter::getInstance()->cameraMirror = m_mirror;
    emit sendMirrorStatus();
}

void SceneWidget::handleItemCameraClicked(bool on)
{
    // Flips the tool widget's camera button to match, then applies on to the view and to the
    // camera source.
    tool_widget->switchCameraState();
    showCameraView(m_cameraPresent && m_cameraShown && on);
    LiveCore::get_instance()->source_set_camera_enabled(kCameraSource, on);
}

void SceneWidget::handleItemMicClicked(bool on)
{
    // sigSetLocalAudio takes a mute flag, so on true sends false.
    tool_widget->switchMicState();
    emit sigSetLocalAudio(!on);
}

void SceneWidget::placeToolWidget()
{
    scenetile::placeToolBar(this, tool_widget);
}

void SceneWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStart = event->pos();
    QWidget::mousePressEvent(event);
}

void SceneWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Example: with a start-drag distance of 10, a move from (5, 5) to (12, 9) has a Manhattan
    // length of 7 + 4 = 11, which starts the drag.
    if ((event->buttons() & Qt::LeftButton) && m_dragEnabled &&
        (event->pos() - m_dragStart).manhattanLength() > QApplication::startDragDistance()) {
        // "0" is the host in the drag protocol, never the host's own id.
        scenetile::startTileDrag(this, QStringLiteral("0"));
        // The drag runs to completion inside this call, and the base handler is skipped for that
        // move.
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SceneWidget::paintEvent(QPaintEvent*)
{
    scenetile::paintTileFrame(this);
}

void SceneWidget::moveEvent(QMoveEvent* event)
{
    // placeToolBar works in screen coordinates, so the tool widget is repositioned on every move
    // of the tile.
    placeToolWidget();
    QWidget::moveEvent(event);
}
