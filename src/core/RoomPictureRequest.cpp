/*
 * Resolves a picture's host name before its request is sent, refuses names that lead to the host's
 * own machine or network, and pins the request to an address that was judged.
 * prepareRoomPictureRequest first checks the spelled address, lets service hosts and literal
 * addresses through unchanged, and otherwise calls lookUpPictureName with the current time-out;
 * that lookup's outcome picks which callback runs. pinnedRequest swaps the URL's host for the IP
 * but keeps the name for the Host header and certificate check. The time-out is one process-wide
 * value, read at each lookup.
 */
#include "core/RoomPictureRequest.h"

#include "core/ImageUtils.h"
#include "core/NetUtils.h"
#include "core/PictureLookups.h"
#include "core/ServiceConstants.h"

#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QUrl>

#include <atomic>

namespace solvek
{

namespace
{

// Atomic so a test can set it while a lookup elsewhere reads it; a change applies from the next
// lookup on.
std::atomic<int> g_resolveTimeoutMs{kPictureResolveTimeoutMs};

bool isLiteralAddress(const QString& host)
{
    return !QHostAddress(host).isNull();
}

} // namespace

int pictureResolveTimeoutMs()
{
    return g_resolveTimeoutMs.load();
}

void setPictureResolveTimeoutMs(int ms)
{
    // For example, 0 or -5 restores kPictureResolveTimeoutMs, while 2000 is kept.
    g_resolveTimeoutMs.store(ms > 0 ? ms : kPictureResolveTimeoutMs);
}

QNetworkRequest pinnedRequest(const QNetworkRequest& request, const QHostAddress& address)
{
    const QUrl url = request.url();
    QNetworkRequest pinned(request);
    QUrl target = url;
    target.setHost(address.toString());
    pinned.setUrl(target);
    // What the HTTP layer would have sent for the name itself.
    QByteArray host = QUrl::toAce(url.host());
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    pinned.setRawHeader("Host", host);
    // Without this, the certificate would be checked against the IP instead of the name.
    pinned.setPeerVerifyName(url.host());
    return pinned;
}

void prepareRoomPictureRequest(const QNetworkRequest& request, QObject* context,
                               std::function<void(const QNetworkRequest&)> ready,
                               std::function<void()> refused, const QString& viewer,
                               std::function<void()> noRoom, std::function<void()> unanswered)
{
    const QUrl url = request.url();
    const auto later = [context](std::function<void()> call) {
        // Queued on `context`, so no callback runs inside this call, and none runs once `context`
        // is destroyed.
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    };
    if (!ImageUtils::isRoomPictureAddress(url.toString(QUrl::FullyEncoded))) {
        later(std::move(refused));
        return;
    }
    if (isServiceHost(url) || isLiteralAddress(url.host())) {
        later([ready, request] { ready(request); });
        return;
    }
    // Looked up apart from the program's own names, within the bounds of the pictures' lookups.
    lookUpPictureName(url.host(), viewer, pictureResolveTimeoutMs(), context,
                      [=](PictureLookup outcome, const QList<QHostAddress>& addresses) {
                          if (outcome == PictureLookup::NoRoom) {
                              qDebug() << "picture host not looked up, no room for it now:" << loggableUrl(url);
                              (noRoom ? noRoom : refused)();
                              return;
                          }
                          if (outcome == PictureLookup::Unanswered) {
                              qDebug() << "picture host not answered in time:" << loggableUrl(url);
                              (unanswered ? unanswered : refused)();
                              return;
                          }
                          if (outcome != PictureLookup::Answered) {
                              qDebug() << "picture host not resolved:" << loggableUrl(url);
                              refused();
                              return;
                          }
                          // Every address is judged, not only the first: a single internal one
                          // refuses the whole name.
                          bool internal = false;
                          for (const QHostAddress& address : addresses)
                              internal = internal || ImageUtils::isInternalAddress(address);
                          if (internal) {
                              qDebug() << "picture host is on the host's own network:" << loggableUrl(url);
                              refused();
                              return;
                          }
                          // The network manager now sees only an IP, so it makes no second lookup
                          // that could answer differently.
                          ready(pinnedRequest(request, addresses.first()));
                      });
}

} // namespace solvek
