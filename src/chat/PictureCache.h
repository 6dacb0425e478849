#pragma once
// Pictures of chat rows (emotes, gifts, picture messages, avatars), loaded asynchronously and kept
// in a small cache. They are decoded off the window's thread by PictureDecoder. Only http and https addresses
// are fetched; any other address (a path, file:, data:, ...) gets the fallback picture and is never opened.

#include "core/PictureLimits.h"

#include <QCache>
#include <QImage>
#include <QHash>
#include <QObject>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class PictureCache : public QObject
{
    Q_OBJECT
public:
    static PictureCache& instance();

    // The picture when it is known (loaded, or the fallback for a failure or a refused address);
    // a null pixmap while it loads, in which case pictureReady(address) follows. `viewer` is who
    // named the picture (a viewer's space id; empty for the service's): its host's name is looked
    // up in that viewer's turn (PictureLookups.h). A picture whose name the lookups had no room to
    // ask waits (it still loads) and is asked again once they have room for its viewer, up to
    // kPicturesWaitingForRoom of them (kViewerPicturesWaitingForRoom of one viewer); past that it
    // gets the fallback for now, not kept: the next row that shows it asks again. So does a picture
    // whose name gave no answer in time: a name slow once is asked again by the next row.
    QPixmap picture(const QString& address, const QString& viewer = QString());
    bool isPending(const QString& address) const { return m_pending.contains(address); }
    // Pending, and waiting for the lookups to have room to ask its name again.
    bool isWaitingForRoom(const QString& address) const;
    // Calls `done` with the picture: at once when it is known, else when it arrives (not at all
    // once `context` is gone).
    void fetch(const QString& address, QObject* context, std::function<void(const QPixmap&)> done,
               const QString& viewer = QString());
    // Like fetch, with a picture made from the address's picture by `make` (a round avatar, say).
    // It is made once per address and variant and then shared: every chat row of one sender shows
    // the same pixmap instead of a copy of its own.
    void fetchMade(const QString& address, const QString& variant, QObject* context,
                   std::function<QPixmap(const QPixmap&)> make, std::function<void(const QPixmap&)> done,
                   const QString& viewer = QString());

    static bool isFetchable(const QString& address);
    // ":/images/live/load_failed.png", or a drawn stand-in when the bundle lacks it.
    static QPixmap fallback();

    // Forgets every picture (tests).
    void clear();

    static constexpr qint64 kMaxBytes = PictureLimits::kMaxWebBytes; // larger replies are refused
    static constexpr int kMaxSide = PictureLimits::kMaxSide;         // larger pictures are refused
    // Bytes of decoded pictures kept; a picture larger than this is refused (load-failed picture).
    static constexpr int kBudgetBytes = 64 * 1024 * 1024;
    int usedBytes() const { return m_cache.totalCost(); }
    int budgetBytes() const { return m_cache.maxCost(); }
    static constexpr int kTimeoutMs = 30000;
    static constexpr int kPicturesWaitingForRoom = 64;
    static constexpr int kViewerPicturesWaitingForRoom = 4;

signals:
    void pictureReady(const QString& address);

private:
    PictureCache();
    void request(const QString& address, const QString& viewer);
    void noRoomFor(const QString& address, const QString& viewer);
    void askAgain(const QString& viewer);
    void finished(QNetworkReply* reply, const QString& address);
    void store(const QString& address, const QImage& image);

    QNetworkAccessManager* m_nam = nullptr;
    QCache<QString, QPixmap> m_cache;
    QCache<QString, QPixmap> m_made; // by variant, a line break, and the address
    QSet<QString> m_pending;
    QList<QPair<QString, QString>> m_waitingForRoom; // address and viewer, in the order they came
};
