#include "core/RoomPictureRequest.h"

#include "core/ImageUtils.h"
#include "core/NetUtils.h"
#include "core/ServiceConstants.h"

#include <QDebug>
#include <QHostInfo>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

namespace solvek
{

namespace
{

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
    pinned.setPeerVerifyName(url.host());
    return pinned;
}

void prepareRoomPictureRequest(const QNetworkRequest& request, QObject* context,
                               std::function<void(const QNetworkRequest&)> ready,
                               std::function<void()> refused)
{
    const QUrl url = request.url();
    const auto later = [context](std::function<void()> call) {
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
    // Whichever comes first, the answer or the time-out, decides; the other finds it done.
    auto done = std::make_shared<bool>(false);
    const int lookup = QHostInfo::lookupHost(url.host(), context, [=](const QHostInfo& info) {
        if (*done)
            return;
        *done = true;
        const QList<QHostAddress> addresses = info.addresses();
        bool internal = false;
        for (const QHostAddress& address : addresses)
            internal = internal || ImageUtils::isInternalAddress(address);
        if (info.error() != QHostInfo::NoError || addresses.isEmpty() || internal) {
            qDebug() << "picture host" << (internal ? "is on the host's own network:" : "not found:")
                     << loggableUrl(url);
            refused();
            return;
        }
        ready(pinnedRequest(request, addresses.first()));
    });
    QTimer::singleShot(pictureResolveTimeoutMs(), context, [=] {
        if (*done)
            return;
        *done = true;
        QHostInfo::abortHostLookup(lookup);
        qDebug() << "picture host not resolved in time:" << loggableUrl(url);
        refused();
    });
}

} // namespace solvek
