/*
 * Fetches a login picture through one shared network manager. The address is checked first, then
 * prepareRoomPictureRequest either hands back a request to send or calls its failure callback with
 * nothing sent. A finished reply's body goes to PictureDecoder, and `done` receives the decoded
 * picture or the fallback pixmap.
 */
#include "login/LoginPicture.h"

#include "core/ImageUtils.h"
#include "core/NetUtils.h"
#include "core/PictureDecoder.h"
#include "core/RoomPictureRequest.h"
#include "login/LoginReply.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace solvek
{

namespace
{
QNetworkAccessManager* pictureManager()
{
    // QPointer becomes null if the manager is destroyed along with the application object, so the
    // next call builds a fresh manager instead of using a dangling one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}
} // namespace

bool fetchLoginPicture(const QString& address, QObject* context, std::function<void(const QPixmap&)> done,
                       const QSize& shownSize)
{
    if (!ImageUtils::isRoomPictureAddress(address))
        return false;
    // Sent to the address its host resolves to, once that is judged outside the host's network.
    prepareRoomPictureRequest(
        loginRequest(QUrl(address)), context,
        [context, shownSize, done](const QNetworkRequest& request) {
            QNetworkReply* reply = pictureManager()->get(request);
            limitReplySize(reply, kMaxQrPictureBytes);
            // Released whether or not the context still waits for it.
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            // With `context` as receiver, this handler is dropped if `context` dies before the
            // reply finishes, while the deleteLater connection above still frees the reply.
            QObject::connect(reply, &QNetworkReply::finished, context, [reply, context, shownSize, done]() {
                if (reply->error() != QNetworkReply::NoError) {
                    done(ImageUtils::fallbackPixmap());
                    return;
                }
                // Decoded off the window's thread.
                PictureDecoder::decodeLater(
                    reply->readAll(), shownSize, context, [done](const QImage& image) {
                        done(image.isNull() ? ImageUtils::fallbackPixmap() : QPixmap::fromImage(image));
                    });
            });
        },
        [done] { done(ImageUtils::fallbackPixmap()); });
    // True means only that the fetch was started; the picture itself arrives later through `done`.
    return true;
}

} // namespace solvek
