#include "chat/PictureCache.h"

#include "core/ImageUtils.h"
#include "core/PictureDecoder.h"
#include "core/PictureLimits.h"
#include "core/PictureLookups.h"
#include "core/RoomPictureRequest.h"

#include <QDebug>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <memory>

PictureCache& PictureCache::instance()
{
    static PictureCache* cache = new PictureCache; // lives as long as the process
    return *cache;
}

PictureCache::PictureCache() : m_nam(new QNetworkAccessManager(this))
{
    m_cache.setMaxCost(kBudgetBytes); // bytes of decoded pictures
    m_made.setMaxCost(16 * 1024 * 1024);
}

bool PictureCache::isFetchable(const QString& address)
{
    return ImageUtils::isRoomPictureAddress(address);
}

QPixmap PictureCache::fallback()
{
    QPixmap pm = ImageUtils::fallbackPixmap();
    if (!pm.isNull())
        return pm;
    pm = QPixmap(40, 40);
    pm.fill(QColor(0x5F, 0x62, 0x81));
    QPainter p(&pm);
    p.setPen(QPen(QColor(0xA5, 0xAB, 0xC7), 3));
    p.drawLine(12, 12, 28, 28);
    p.drawLine(28, 12, 12, 28);
    return pm;
}

void PictureCache::clear()
{
    m_cache.clear();
    m_made.clear();
}

namespace
{
// Bytes the pixmap holds. Not capped: a picture larger than a cache's whole budget is not kept
// (PictureCache refuses it), so the budget bounds the memory under any sequence of pictures.
qint64 costOf(const QPixmap& pm)
{
    return qMax<qint64>(1, qint64(pm.width()) * pm.height() * ((pm.depth() + 7) / 8));
}
} // namespace

QPixmap PictureCache::picture(const QString& address, const QString& viewer)
{
    if (QPixmap* pm = m_cache.object(address))
        return *pm;
    if (!isFetchable(address)) {
        const QPixmap pm = fallback();
        return pm;
    }
    if (m_pending.contains(address))
        return QPixmap();
    m_pending.insert(address);
    request(address, viewer);
    return QPixmap();
}

void PictureCache::request(const QString& address, const QString& viewer)
{
    QNetworkRequest req{QUrl(address)};
    req.setTransferTimeout(kTimeoutMs);
    // Sent to the address its host resolves to, once that is judged outside the host's network.
    solvek::prepareRoomPictureRequest(
        req, this,
        [this, address](const QNetworkRequest& request) {
            QNetworkReply* reply = m_nam->get(request);
            connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
                if (received > kMaxBytes)
                    reply->abort();
            });
            connect(reply, &QNetworkReply::finished, this,
                    [this, reply, address]() { finished(reply, address); });
        },
        [this, address] { store(address, QImage()); }, viewer,
        [this, address, viewer] { noRoomFor(address, viewer); },
        [this, address] {
            // Its name gave no answer in time: the fallback for now, not kept, so the next row that
            // shows it asks again (a name slow once is not slow for the whole broadcast).
            m_pending.remove(address);
            emit pictureReady(address);
        });
}

// The lookups had no room for the picture's name: it waits to be asked again, within bounds.
void PictureCache::noRoomFor(const QString& address, const QString& viewer)
{
    int viewers = 0;
    for (const auto& waiting : qAsConst(m_waitingForRoom))
        viewers += waiting.second == viewer ? 1 : 0;
    if (m_waitingForRoom.size() >= kPicturesWaitingForRoom || viewers >= kViewerPicturesWaitingForRoom) {
        // The fallback for now, not kept.
        m_pending.remove(address);
        emit pictureReady(address);
        return;
    }
    if (viewers == 0)
        solvek::whenPictureLookupsHaveRoom(viewer, this, [this, viewer] { askAgain(viewer); });
    m_waitingForRoom.append({address, viewer});
}

bool PictureCache::isWaitingForRoom(const QString& address) const
{
    return std::any_of(m_waitingForRoom.cbegin(), m_waitingForRoom.cend(),
                       [&address](const QPair<QString, QString>& waiting) { return waiting.first == address; });
}

void PictureCache::askAgain(const QString& viewer)
{
    QList<QPair<QString, QString>> again;
    for (auto it = m_waitingForRoom.begin(); it != m_waitingForRoom.end();) {
        if (it->second == viewer) {
            again.append(*it);
            it = m_waitingForRoom.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& picture : qAsConst(again))
        request(picture.first, picture.second);
}

void PictureCache::fetch(const QString& address, QObject* context, std::function<void(const QPixmap&)> done,
                         const QString& viewer)
{
    const QPixmap known = picture(address, viewer);
    if (!known.isNull()) {
        done(known);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &PictureCache::pictureReady, context,
                          [this, address, done, connection](const QString& a) {
                              if (a != address)
                                  return;
                              disconnect(*connection);
                              const QPixmap* pm = m_cache.object(address);
                              done(pm ? *pm : fallback());
                          });
}

void PictureCache::fetchMade(const QString& address, const QString& variant, QObject* context,
                             std::function<QPixmap(const QPixmap&)> make,
                             std::function<void(const QPixmap&)> done, const QString& viewer)
{
    const QString key = variant + QLatin1Char('\n') + address;
    fetch(
        address, context,
        [this, address, key, make, done](const QPixmap& picture) {
            if (const QPixmap* made = m_made.object(key)) {
                done(*made);
                return;
            }
            const QPixmap made = make(picture);
            const qint64 cost = costOf(made);
            // Kept as long as the picture it is made from is (a fallback for now is not).
            if (cost <= m_made.maxCost() && m_cache.contains(address))
                m_made.insert(key, new QPixmap(made), int(cost));
            done(made);
        },
        viewer);
}

void PictureCache::finished(QNetworkReply* reply, const QString& address)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        store(address, QImage());
        return;
    }
    // Decoded off the window's thread; the address stays pending until the picture is stored.
    PictureDecoder::decodeLater(reply->readAll(), QSize(), this,
                                [this, address](const QImage& image) { store(address, image); });
}

void PictureCache::store(const QString& address, const QImage& image)
{
    m_pending.remove(address);
    QPixmap pm = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    if (!pm.isNull() && costOf(pm) > m_cache.maxCost()) {
        qDebug() << "picture refused: larger than the picture cache" << pm.size();
        pm = QPixmap();
    }
    if (pm.isNull())
        pm = fallback();
    m_cache.insert(address, new QPixmap(pm), int(qMin<qint64>(costOf(pm), m_cache.maxCost())));
    emit pictureReady(address);
}
