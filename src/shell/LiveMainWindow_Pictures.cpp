// Chat pictures: the choice, temporary storage credentials, the upload queue and sending the
// stored picture's address to the room.
#include "shell/LiveMainWindow.h"

#include "chat/ChatSender.h"
#include "chat/ChatWebSocketClient.h"
#include "chat/RoomMessageRouter.h"
#include "chat/RoomProtocol.h"
#include "chat/UploadThread.h"
#include "core/FormBody.h"
#include "core/NetUtils.h"
#include "core/ServiceConstants.h"
#include "core/Toast.h"
#include "platform/OssClient.h"
#include "shell/ChatSideState.h"
#include "shell/LiveControl.h"

#include <QDebug>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>

// Returns a reference to a function-local static, so whatever function is assigned through it
// replaces the file dialog for every later call of choosePicture.
std::function<QString()>& LiveMainWindow::pictureChooser()
{
    static std::function<QString()> choose = [] {
        return QFileDialog::getOpenFileName(nullptr, QString::fromUtf8("选择图片"),
                                            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg )"));
    };
    return choose;
}

// Creates the upload thread on first use and starts it once; later calls return the same object,
// so its two connections are made only once.
UploadThread* LiveMainWindow::ensureUploadThread()
{
    if (!m_uploadThread) {
        m_uploadThread = new UploadThread;
        connect(m_uploadThread, &UploadThread::sigGeneratePresignedUrl, this, &LiveMainWindow::handleSendChatRecordImg);
        connect(m_uploadThread, &UploadThread::sigUploadRefused, this, &LiveMainWindow::onPictureUploadRefused);
        m_uploadThread->start();
    }
    return m_uploadThread;
}

void LiveMainWindow::choosePicture()
{
    const QString path = pictureChooser()();
    if (path.isEmpty())
        return;
    // A picture goes straight to the queue when the thread already holds a storage client;
    // otherwise credentials are fetched first and the upload continues from createOssClient.
    if (ensureUploadThread()->hasClient())
        commitUploadPicWork(path);
    else
        requestOssCredentials(path, false);
}

void LiveMainWindow::requestOssCredentials(const QString& path, bool retried)
{
    const qint64 roomId = liveControl()->roomId();
    // The reply may arrive after the window is gone or the room has changed; the QPointer and the
    // captured room id let the callback drop it in either case.
    QPointer<LiveMainWindow> self(this);
    NetUtils::getInstance()->postRaw(API_GET_OSS_STS, solvek::FormBody().add("room_id", roomId).toString(),
                                     [self, path, roomId, retried](const QByteArray& reply) {
                                         // A picture of a room the host has left is not uploaded.
                                         if (self && self->liveControl()->roomId() == roomId)
                                             self->createOssClient(reply, path, retried);
                                     });
}

void LiveMainWindow::createOssClient(QByteArray reply, QString path, bool retried)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return;
    // A missing or non-object "data" value gives an empty object, so all three values below come
    // out empty and the check stops there.
    const QJsonObject data = doc.object().value(QLatin1String("data")).toObject();
    qDebug() << "json:" << solvek::loggable(QJsonDocument(data).toJson(QJsonDocument::Compact));
    const QByteArray keyId = data.value(QLatin1String("AccessKeyId")).toString().toUtf8();
    const QByteArray keySecret = data.value(QLatin1String("AccessKeySecret")).toString().toUtf8();
    const QByteArray token = data.value(QLatin1String("SecurityToken")).toString().toUtf8();
    // An error reply has no credentials: no client, so the next picture asks again.
    if (keyId.isEmpty() || keySecret.isEmpty() || token.isEmpty()) {
        qDebug() << "storage credentials missing; picture dropped";
        return;
    }
    // The client stays with the upload thread, so later pictures skip the credential request until
    // a refusal asks for new ones.
    ensureUploadThread()->setClient(
        std::make_shared<OssClient>(OSS_ENDPOINT_URL.toString(), keyId, keySecret, token));
    commitUploadPicWork(path, retried);
}

void LiveMainWindow::commitUploadPicWork(QString path, bool retried)
{
    UploadWork work;
    // The room id is recorded with the work so that a refusal and the finished upload can both be
    // checked against the room shown at that time.
    work.roomId = liveControl()->roomId();
    work.key = UploadWork::objectKey(work.roomId, path, QDateTime::currentDateTime());
    work.filename = path;
    work.retried = retried;
    qDebug() << "commitUploadPicWork tempPath:" << work.filename;
    qDebug() << "commitUploadPicWork fileName:" << work.key;
    ensureUploadThread()->addWork(work);
}

// With retried set by the second request, a picture is fetched for at most twice: for example, a
// first refusal refetches with retried true, and a second refusal of the same picture is dropped
// here.
void LiveMainWindow::onPictureUploadRefused(UploadWork work)
{
    // Credentials expire: fetch new ones once and try that picture once more.
    if (work.retried || work.roomId != liveControl()->roomId())
        return;
    requestOssCredentials(work.filename, true);
}

void LiveMainWindow::handleSendChatRecordImg(QString imgUrl, qint64 roomId)
{
    qDebug() << "handleSendChatRecordImg imgUrl:" << solvek::loggableUrl(imgUrl);
    // An upload that finishes after the host has moved to another room is discarded instead of
    // being posted there.
    if (roomId != liveControl()->roomId()) {
        qDebug() << "picture uploaded for an earlier room; not sent";
        return;
    }
    const QString say = RoomProtocol::sayPictureMessage(imgUrl);
    const int seq = showOwnMessage(say, imgUrl);
    // The connection state is read before sending: when it was down, the shown message is
    // cancelled by its URL and sequence number and a failure toast appears; otherwise the message
    // is marked as sent.
    const bool connected = isChatWsConnected();
    sendChatWsMessage(say);
    if (!connected) {
        m_roomRouter->ownMessages().cancel(imgUrl, seq);
        Toast::getInstance()->showStatus(QString::fromUtf8("发送失败"), false, ChatSideState::kToastMs);
    } else {
        m_roomRouter->ownMessageSent(seq);
    }
}
