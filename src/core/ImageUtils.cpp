#include "core/ImageUtils.h"

#include "core/NetUtils.h"
#include "core/PictureDecoder.h"
#include "core/ServiceConstants.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QImageReader>
#include <QSaveFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <atomic>
#include <initializer_list>
#include <memory>

namespace
{

std::atomic<int> g_fetchTimeoutMs{ImageUtils::kDefaultFetchTimeoutMs};

struct FetchResult {
    bool ok = false;
    QByteArray body;
};

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// One GET, waited for in a nested event loop. The network manager would also read file:, qrc: and
// data: addresses, so everything but http(s) fails here without a request.
FetchResult fetch(const QUrl& url, const std::atomic_bool* cancel = nullptr)
{
    FetchResult result;
    if (!isHttpScheme(url)) {
        qDebug() << "Error:"
                 << "not an http address" << solvek::loggableUrl(url);
        return result;
    }
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    solvek::limitReplySize(reply.get(), ImageUtils::kMaxFetchBytes);
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ImageUtils::fetchTimeoutMs());
    QTimer cancelPoll;
    if (cancel) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&loop, cancel] {
            if (cancel->load())
                loop.quit();
        });
        cancelPoll.start(ImageUtils::kCancelPollMs);
    }
    if (!reply->isFinished() && !(cancel && cancel->load()))
        loop.exec();
    if (!reply->isFinished() && cancel && cancel->load()) {
        qDebug() << "Error:"
                 << "cancelled" << solvek::loggableUrl(url);
        reply->abort();
        return result;
    }
    if (!reply->isFinished()) {
        qDebug() << "Error:"
                 << "timed out" << solvek::loggableUrl(url);
        reply->abort();
        return result;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Error:" << solvek::replyError(reply.get());
        return result;
    }
    result.ok = true;
    result.body = reply->readAll();
    return result;
}

} // namespace

QString ImageUtils::fallbackPath()
{
    return QStringLiteral(":/images/live/load_failed.png");
}

QPixmap ImageUtils::fallbackPixmap()
{
    return QPixmap(fallbackPath());
}

QImage ImageUtils::fallbackImage()
{
    return QImage(fallbackPath());
}

QImage ImageUtils::decodeImage(const QByteArray& bytes)
{
    return PictureDecoder::decode(bytes);
}

QImage ImageUtils::loadImageFile(const QString& path)
{
    return PictureDecoder::decodeFile(path);
}

QImage ImageUtils::fetchImage(const QUrl& url)
{
    const FetchResult r = fetch(url);
    if (!r.ok)
        return fallbackImage();
    QImage image = decodeImage(r.body);
    return image.isNull() ? fallbackImage() : image;
}

QPixmap ImageUtils::getPixmapFromUrl(const QUrl& url)
{
    return QPixmap::fromImage(fetchImage(url));
}

QPixmap ImageUtils::loadPixmap(const QString& pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("http")))
        return getPixmapFromUrl(QUrl(pathOrUrl));
    if (pathOrUrl.startsWith(QLatin1String(":/")))
        return QPixmap(pathOrUrl).isNull() ? fallbackPixmap() : QPixmap(pathOrUrl);
    const QImage image = loadImageFile(pathOrUrl);
    return image.isNull() ? fallbackPixmap() : QPixmap::fromImage(image);
}

bool ImageUtils::isInternalHost(const QString& host)
{
    // A name is looked up as if it were absolute whether or not it ends in a dot ("localhost.",
    // "192.168.1.1."): the dots are no part of what the request reaches.
    QString name = host.toLower();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    if (!address.setAddress(name.startsWith(QLatin1Char('[')) ? name.mid(1, name.size() - 2) : name))
        return false; // a name: what it resolves to is judged before the request (RoomPictureRequest)
    return isInternalAddress(address);
}

namespace
{

bool isInternalIPv4(quint32 a)
{
    const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8) ||  // 0/8: this network, 0.0.0.0 among it
           in(0x0A000000, 8) ||  // 10/8
           in(0x64400000, 10) || // 100.64/10: shared (carrier-grade NAT)
           in(0x7F000000, 8) ||  // 127/8: loopback
           in(0xA9FE0000, 16) || // 169.254/16: link-local
           in(0xAC100000, 12) || // 172.16/12
           in(0xC0000000, 24) || // 192.0.0/24: protocol assignments
           in(0xC0A80000, 16) || // 192.168/16
           in(0xC6120000, 15) || // 198.18/15: test networks
           in(0xE0000000, 4) ||  // 224/4: multicast
           in(0xF0000000, 4);    // 240/4: reserved, 255.255.255.255 (broadcast) among it
}

quint32 ipv4At(const Q_IPV6ADDR& a, int at)
{
    return quint32(a[at]) << 24 | quint32(a[at + 1]) << 16 | quint32(a[at + 2]) << 8 | quint32(a[at + 3]);
}

bool startsWith(const Q_IPV6ADDR& a, std::initializer_list<quint8> prefix)
{
    int i = 0;
    for (const quint8 byte : prefix)
        if (a[i++] != byte)
            return false;
    return true;
}

} // namespace

bool ImageUtils::isInternalAddress(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isInternalIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return true; // no address at all
    const Q_IPV6ADDR a = address.toIPv6Address();
    bool zeros96 = true;
    for (int i = 0; i < 10; ++i)
        zeros96 = zeros96 && a[i] == 0;
    // An IPv4 address inside an IPv6 one reaches that IPv4 address: mapped (::ffff:a.b.c.d),
    // compatible (::a.b.c.d; ::1 and :: among them), the NAT64 well-known prefix (64:ff9b::/96),
    // 6to4 (2002:a.b.c.d::/48) and Teredo (2001::/32: its server, and its client's address
    // inverted).
    if (zeros96 && ((a[10] == 0xff && a[11] == 0xff) || (a[10] == 0 && a[11] == 0)))
        return isInternalIPv4(ipv4At(a, 12));
    if (startsWith(a, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}))
        return isInternalIPv4(ipv4At(a, 12));
    if (startsWith(a, {0x20, 0x02}))
        return isInternalIPv4(ipv4At(a, 2));
    if (startsWith(a, {0x20, 0x01, 0x00, 0x00}))
        return isInternalIPv4(ipv4At(a, 4)) || isInternalIPv4(~ipv4At(a, 12));
    return startsWith(a, {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}) || // 64:ff9b:1::/48: NAT64 of local networks
           a[0] == 0xff ||                                        // ff00::/8: multicast
           (a[0] & 0xfe) == 0xfc ||                               // fc00::/7: unique local
           (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) ||             // fe80::/10: link-local
           (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0);               // fec0::/10: site-local
}

bool ImageUtils::isRoomPictureAddress(const QString& address)
{
    if (!isRemoteAddress(address))
        return false;
    const QUrl url(address);
    return solvek::isServiceHost(url) || !isInternalHost(url.host());
}

bool ImageUtils::isRemoteAddress(const QString& address)
{
    return isHttpScheme(QUrl(address));
}

QImage ImageUtils::loadRemoteImage(const QString& address)
{
    if (!isRemoteAddress(address))
        return fallbackImage();
    return fetchImage(QUrl(address));
}

QPixmap ImageUtils::loadRemotePixmap(const QString& address)
{
    return QPixmap::fromImage(loadRemoteImage(address));
}

void ImageUtils::saveImageToLocal(const QString& url, const QString& folder, const QString& fileName,
                                  const std::function<void(const QImage&)>& callback,
                                  const std::atomic_bool* cancel)
{
    const QString path = folder + QLatin1Char('/') + fileName;
    const QImage existing = loadImageFile(path);
    if (!existing.isNull()) {
        if (callback)
            callback(existing);
        return;
    }
    QDir().mkpath(folder);
    const FetchResult r = fetch(QUrl(url), cancel);
    if (!r.ok) {
        if (callback)
            callback(fallbackImage());
        return;
    }
    // Written aside and renamed into place: a failed or interrupted write (a full disk, the
    // program ending) never leaves half a picture that later runs would take as cached, and two
    // threads saving the same picture never mix their bytes.
    QSaveFile file(path);
    // Unbuffered: a write that fails (a full disk) fails the commit instead of renaming a short file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(r.body) != r.body.size() ||
        !file.commit()) {
        qDebug() << "Failed to save image to" << path;
        if (callback)
            callback(fallbackImage());
        return;
    }
    qDebug() << "Image downloaded and saved to" << path;
    if (callback)
        callback(loadImageFile(path));
}

void ImageUtils::saveImgToLocal(const QString& url, const QString& folder, const QString& fileName,
                                const std::function<void(const QPixmap&)>& callback)
{
    std::function<void(const QImage&)> toPixmap;
    if (callback)
        toPixmap = [&callback](const QImage& image) { callback(QPixmap::fromImage(image)); };
    saveImageToLocal(url, folder, fileName, toPixmap);
}

QPixmap ImageUtils::roundedPixmap(const QPixmap& source, int radius)
{
    if (source.isNull())
        return QPixmap();
    QPixmap result(source.size());
    result.fill(Qt::transparent);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, source.width(), source.height()), radius, radius, Qt::AbsoluteSize);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(path);
    painter.drawPixmap(0, 0, source);
    return result;
}

int ImageUtils::fetchTimeoutMs()
{
    return g_fetchTimeoutMs.load();
}

void ImageUtils::setFetchTimeoutMs(int ms)
{
    g_fetchTimeoutMs.store(ms > 0 ? ms : kDefaultFetchTimeoutMs);
}
