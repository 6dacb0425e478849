/*
 * Asks the service for a room's share pictures and shows them in two labels. requestShare raises a
 * generation counter, clears both labels and posts the share form with the token. onShareReply
 * either shows a picture reply or reads the JSON answer; it then fetches img_url through the same
 * manager, so that picture comes back to onShareReply, and posts watch_url to the QR tool through
 * the second manager, whose replies go to onQrReply. Every request carries the generation it was
 * made in, and replies or decoded pictures from an older generation are dropped.
 */
#include "shell/ShareLiveDialog.h"

#include "ui_ShareLiveDialog.h"

#include "core/FormBody.h"
#include "core/NetUtils.h"
#include "core/PictureDecoder.h"
#include "core/RoomPictureRequest.h"
#include "core/ServiceConstants.h"
#include "shell/LiveModeDialog.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>

namespace sharelive
{

QByteArray shareRequestBody(qint64 roomId, int userId)
{
    // The room id goes out twice, as room_id and as scene, with the same value.
    return solvek::FormBody()
        .add(QStringLiteral("room_id"), roomId)
        .add(QStringLiteral("scene"), roomId)
        .add(QStringLiteral("uid"), userId)
        .add(QStringLiteral("path"), kMiniProgramPath)
        .add(QStringLiteral("type"), kMiniProgramType)
        .toByteArray();
}

QByteArray qrCodeRequestBody(const QString& watchUrl)
{
    return solvek::FormBody().add(QStringLiteral("content"), watchUrl).toByteArray();
}

ShareReply parseShareReply(const QByteArray& body)
{
    ShareReply out;
    // A body that fails to parse gives a null document and leaves parsed false. A JSON array
    // parses, but its object() is empty, so code reads as 0 and ok stays false.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isNull())
        return out;
    out.parsed = true;
    const QJsonObject obj = doc.object();
    // toInt() gives 0 for a missing or non-numeric code, so {"code":"200"} (a string) is not ok.
    // Missing data fields leave the addresses empty.
    if (obj.value(QLatin1String("code")).toInt() != 200)
        return out;
    out.ok = true;
    const QJsonObject data = obj.value(QLatin1String("data")).toObject();
    out.imgUrl = data.value(QLatin1String("img_url")).toString();
    out.watchUrl = data.value(QLatin1String("watch_url")).toString();
    return out;
}

QPixmap sharePicture(const QImage& image)
{
    if (image.isNull())
        return QPixmap();
    // The aspect ratio is ignored, so a 280x140 image is squeezed to 140x140, without smoothing.
    return QPixmap::fromImage(image).scaled(kPictureSize, kPictureSize, Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation);
}

QPixmap sharePicture(const QByteArray& body)
{
    // Decodes straight at the target size; the QImage overload then only converts and scales.
    return sharePicture(PictureDecoder::decode(body, QSize(kPictureSize, kPictureSize)));
}

} // namespace sharelive

namespace
{

// The first attribute number Qt leaves to applications. It holds the generation on each request,
// and reply->request() gives it back.
const QNetworkRequest::Attribute kGenerationAttribute = QNetworkRequest::User;

} // namespace

ShareLiveDialog::ShareLiveDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ShareLiveDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("分享直播"));

    // Two managers let the share and QR replies reach separate slots from their finished signals.
    m_shareManager = new QNetworkAccessManager(this);
    m_qrManager = new QNetworkAccessManager(this);
    connect(m_shareManager, &QNetworkAccessManager::finished, this, &ShareLiveDialog::onShareReply);
    connect(m_qrManager, &QNetworkAccessManager::finished, this, &ShareLiveDialog::onQrReply);
}

ShareLiveDialog::~ShareLiveDialog()
{
    delete ui;
}

QNetworkRequest ShareLiveDialog::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    // POST bodies are forms; saying so spares Qt's guess (a GET sends no body and no type).
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Takes the counter as it is now, so requestShare must raise it before building its request.
    request.setAttribute(kGenerationAttribute, m_generation);
    return request;
}

bool ShareLiveDialog::isCurrent(QNetworkReply* reply) const
{
    // Example: a request sent at generation 3, then a new room choice makes it 4; the old reply
    // carries 3 and is dropped.
    return reply->request().attribute(kGenerationAttribute).toInt() == m_generation;
}

void ShareLiveDialog::requestShare(qint64 roomId, const char* token, int userId)
{
    // Room 0 passes; it stands for a custom push address.
    if (roomId < 0 || token == nullptr)
        return;
    ++m_generation;
    // The previous room's codes would lead viewers to the wrong room.
    ui->label_4->clear();
    ui->label_5->clear();

    QNetworkRequest request = makeRequest(API_LIVE_SHARE.toUrl());
    request.setRawHeader("openapitoken", QByteArray(token));
    solvek::limitReplySize(m_shareManager->post(request, sharelive::shareRequestBody(roomId, userId)),
                           m_maxReplyBytes);
}

void ShareLiveDialog::onShareReply(QNetworkReply* reply)
{
    // deleteLater keeps the reply readable for the rest of this slot.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Network error:" << solvek::replyError(reply);
        return;
    }
    const QVariant type = reply->header(QNetworkRequest::ContentTypeHeader);
    if (!type.isValid())
        return;
    qDebug() << "type: " << type.toString();
    // Errors and types are logged before the generation check, so stale replies are still logged.
    if (!isCurrent(reply))
        return;

    // A picture here is the img_url fetch sent below through this same manager; it goes to
    // label_5.
    if (livemode::isPictureContentType(type)) {
        showPictureLater(reply->readAll(), ui->label_5);
        return;
    }
    if (!livemode::isJsonContentType(type))
        return;

    const QByteArray body = reply->readAll();
    const sharelive::ShareReply share = sharelive::parseShareReply(body);
    if (!share.parsed) {
        qDebug() << "invalid json data: " << solvek::loggable(body);
        return;
    }
    qDebug() << "share data: " << solvek::loggable(body);
    if (!share.ok)
        return;

    // A web address outside the host's own machine and network, sent where its host was judged to
    // resolve.
    solvek::prepareRoomPictureRequest(
        makeRequest(QUrl(share.imgUrl)), this,
        [this](const QNetworkRequest& request) {
            // Sent through the share manager, so its picture reply returns to onShareReply and
            // takes the picture branch.
            solvek::limitReplySize(m_shareManager->get(request), m_maxReplyBytes);
        },
        [address = share.imgUrl] { qDebug() << "img_url refused:" << solvek::loggableUrl(address); });
    // The QR request goes out at once, without waiting for the img_url picture.
    solvek::limitReplySize(m_qrManager->post(makeRequest(API_TOOLS_QRCODE.toUrl()),
                                             sharelive::qrCodeRequestBody(share.watchUrl)),
                           m_maxReplyBytes);
}

void ShareLiveDialog::onQrReply(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    const QVariant type = reply->header(QNetworkRequest::ContentTypeHeader);
    if (!type.isValid())
        return;
    qDebug() << "type: " << type.toString();
    if (!isCurrent(reply) || !livemode::isPictureContentType(type))
        return;
    // The QR tool's picture goes to label_4.
    showPictureLater(reply->readAll(), ui->label_4);
}

void ShareLiveDialog::showPictureLater(const QByteArray& body, QLabel* label)
{
    // Decoded off the window's thread; a picture of an earlier room is dropped when it arrives.
    const int generation = m_generation;
    // The generation is captured now and compared when decoding ends, so a room chosen in the
    // meantime makes the picture drop.
    PictureDecoder::decodeLater(body, QSize(sharelive::kPictureSize, sharelive::kPictureSize), label,
                                [this, label, generation](const QImage& image) {
                                    const QPixmap picture = sharelive::sharePicture(image);
                                    if (generation == m_generation && !picture.isNull())
                                        label->setPixmap(picture);
                                });
}

void ShareLiveDialog::on_close_btn_clicked()
{
    close();
}

void ShareLiveDialog::mousePressEvent(QMouseEvent* event)
{
    m_lastPos = event->globalPos();
    QDialog::mousePressEvent(event);
}

void ShareLiveDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Moves by how far the cursor went since the last event, then stores the new position, so the
    // drag adds up step by step.
    move(pos() + event->globalPos() - m_lastPos);
    m_lastPos = event->globalPos();
    QDialog::mouseMoveEvent(event);
}

void ShareLiveDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // The last step of the drag; m_lastPos is set again on the next press.
    move(pos() + event->globalPos() - m_lastPos);
    QDialog::mouseReleaseEvent(event);
}
