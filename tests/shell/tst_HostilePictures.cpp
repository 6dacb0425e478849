// test-label: integration
// Pictures made to hurt their reader, served where the room or the service names a picture, at
// every place that shows one: a chat picture row, the picture viewer, a viewer's avatar in a chat
// row and in the online list, the title-bar avatar, the login QR code, a co-host applicant's
// photo, an emote and a sub-account card. For each: the window's thread never waits long (no
// decoding runs on it), the resident size does not grow by the picture, the place shows what it
// shows for a picture that does not decode, and a good picture afterwards still loads.
// Also: a run of distinct large pictures keeps the chat picture cache within its budget.
#include "support/FakeLiveCore.h"
#include "support/LiveMainWindowTestAccess.h"
#include "support/SimulatorProcess.h"
#include "support/StoreDir.h"
#include "support/WaitMeter.h"

#include "chat/ChatItemWidget.h"
#include "chat/EmoteFiles.h"
#include "chat/EmoteListWidget.h"
#include "chat/ItemChatRecord.h"
#include "chat/ItemOnlineUserInfo.h"
#include "chat/ItemOnlineUserWidget.h"
#include "chat/MessageLabel.h"
#include "chat/PictureCache.h"
#include "chat/ShowBigImageDialog.h"
#include "cohost/ItemConnectMicWidget.h"
#include "cohost/TrtcManager.h"
#include "core/DataCenter.h"
#include "core/PictureDecoder.h"
#include "login/QRcodeWidget.h"
#include "login/UserWidget.h"
#include "widgets/ClickableLabel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <unistd.h>

using Access = LiveMainWindowTestAccess;

namespace
{

using testsupport::WaitMeter;

// The viewer closes when it loses the keyboard focus.
void closeViewer()
{
    if (ShowBigImageDialog* d = ShowBigImageDialog::existing()) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(d, &out);
    }
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

QImage imageOf(const QLabel* label)
{
    return label ? label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32)
                 : QImage();
}

QImage imageOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// One place that shows a picture from outside.
struct EntryPoint {
    QString name;
    QString contentType; // what the place accepts
    // Makes the place load the picture the simulator serves at `url` (or, for the emote, the
    // picture of number `slot`); returns what is to be deleted afterwards (may be null).
    std::function<QObject*(const QString& url, int slot)> open;
    std::function<QImage(QObject*)> shown;
    // Whether the place's first look differs from every finished one (then the test waits for
    // the change; otherwise for the picture to be asked for).
    bool changes = true;
};

// Replies of the program's network managers still open: the managers belong to the application,
// the picture cache or a window. A reply's handlers have run once it is finished.
int openReplies()
{
    QObjectList roots{QCoreApplication::instance(), &PictureCache::instance()};
    for (QWidget* w : QApplication::topLevelWidgets())
        roots << w;
    int open = 0;
    for (const QObject* root : qAsConst(roots))
        for (const QNetworkReply* reply : root->findChildren<QNetworkReply*>())
            open += reply->isFinished() ? 0 : 1;
    return open;
}

// Not "gif-frames" (a 1 x 1 GIF of 10,000 frames): its first frame is the picture, and the frames
// after it cost nothing, so it is shown like any other picture.
const char* const kHostile[] = {
    "svg", "ico", "png-small-header", "png-huge-header", "jpeg-truncated", "wide", "svg-named-png"};
constexpr qint64 kMaxWaitMs = 1000;               // the old code held the thread 3.5 s and more
constexpr qint64 kMaxGrowth = 64LL * 1024 * 1024; // the lying ICO alone kept 976 MiB

} // namespace

class tst_HostilePictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hostilePicture_data();
    void hostilePicture();
    void cacheKeepsItsBudget();

private:
    QString hostileUrl(const QString& kind, const EntryPoint& e, int serial) const;
    QString undecodableUrl(const EntryPoint& e, int serial);
    QString goodUrl(const EntryPoint& e, int serial) const;
    bool openAndSettle(const EntryPoint& e, const QString& url, int slot, QObject** owner, QImage* shown);
    bool prepareEmote(int slot, const QByteArray& fileBytes, const QJsonObject& reply);

    QTemporaryDir m_dir;
    QTemporaryDir m_emotes;
    SimulatorProcess m_sim;
    std::unique_ptr<FakeLiveCore> m_core;
    LoginInfo m_info;
    std::unique_ptr<LiveMainWindow> m_window;
    QVector<EntryPoint> m_entries;
    QVector<QImage> m_failedLook; // per entry point: what it shows for a picture that does not decode
    QByteArray m_goodPng;
    int m_serial = 0;
    int m_emoteSlot = 1; // the emote whose picture is looked at (one per picture: addresses are cached)
};

QString tst_HostilePictures::hostileUrl(const QString& kind, const EntryPoint& e, int serial) const
{
    // A renamed file: an SVG under a picture's name.
    const bool renamed = kind == QLatin1String("svg-named-png");
    return QString("%1/hostile/%2/%3-%4.%5?type=%6")
        .arg(m_sim.baseUrl(), renamed ? QStringLiteral("svg") : kind, e.name)
        .arg(serial)
        .arg(renamed ? "png" : "pic", e.contentType);
}

QString tst_HostilePictures::undecodableUrl(const EntryPoint& e, int serial)
{
    const QString path = QString("/notapicture/%1-%2").arg(e.name).arg(serial);
    m_sim.script(path, {QJsonObject{{"content_type", e.contentType}, {"body", "not a picture"}}});
    return m_sim.baseUrl() + path;
}

QString tst_HostilePictures::goodUrl(const EntryPoint& e, int serial) const
{
    return QString("%1/pic/64x64/%2-good-%3?type=%4")
        .arg(m_sim.baseUrl(), e.name)
        .arg(serial)
        .arg(e.contentType);
}

bool tst_HostilePictures::prepareEmote(int slot, const QByteArray& fileBytes, const QJsonObject& reply)
{
    QFile file(EmoteFiles::filePath(slot));
    if (!file.open(QIODevice::WriteOnly) || file.write(fileBytes) != fileBytes.size())
        return false;
    file.close();
    return m_sim.script(QUrl(EmoteFiles::address(slot)).path(), {reply});
}

void tst_HostilePictures::initTestCase()
{
    QVERIFY(testsupport::useStoreDir(m_dir));
    QVERIFY(m_emotes.isValid());
    EmoteFiles::setFolder(m_emotes.path());
    QVERIFY(m_sim.start());
    // Made once by the simulator; asked for here so that no case waits for the making.
    for (const char* kind : kHostile)
        SimulatorProcess::httpGet(QUrl(m_sim.baseUrl() + "/hostile/" + kind + "/warm"), nullptr, 30000);
    m_goodPng = SimulatorProcess::httpGet(QUrl(m_sim.baseUrl() + "/pic/24x24/emote"));
    QVERIFY(!m_goodPng.isEmpty());
    for (int n = 1; n <= EmoteFiles::kCount; ++n) {
        QFile file(EmoteFiles::filePath(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_goodPng);
    }

    Access::setCameraSettleSeconds(0);
    m_core = std::make_unique<FakeLiveCore>();
    m_window = std::make_unique<LiveMainWindow>();
    m_info.uid = 6363;
    m_info.name = "host";
    m_window->initLiveMainWindowParams(&m_info);
    m_window->initFromLogin();

    auto labelOf = [](auto get) { return [get](QObject* o) { return imageOf(get(o)); }; };
    m_entries = {
        {"chatpicture", "image/png",
         [](const QString& url, int) {
             auto* row = new ChatItemWidget(nullptr);
             ItemChatRecord r;
             r.room_id = 1;
             r.id = "m1";
             r.msg_type = "image";
             r.content.img_src = url;
             r.user_type = 3;
             row->addChatRecord(r);
             return row;
         },
         [](QObject* o) { return imageOf(static_cast<ChatItemWidget*>(o)->bubble()->picture()); }},
        {"viewer", "image/png",
         [](const QString& url, int) {
             ShowBigImageDialog::instance()->showImage(url);
             return nullptr;
         },
         [](QObject*) {
             ShowBigImageDialog* d = ShowBigImageDialog::existing();
             return d ? imageOf(d->imageLabel()) : QImage();
         }},
        {"chatavatar", "image/png",
         [](const QString& url, int) {
             auto* row = new ChatItemWidget(nullptr);
             ItemChatRecord r;
             r.room_id = 1;
             r.id = "m2";
             r.msg_type = "speak";
             r.content.content = "hello";
             r.client_photo = url;
             r.from_client_name = "viewer";
             row->addChatRecord(r);
             return row;
         },
         labelOf([](QObject* o) { return static_cast<ChatItemWidget*>(o)->avatarLabel(); }), false},
        {"onlineavatar", "image/png",
         [](const QString& url, int) {
             ItemOnlineUserInfo info;
             info.client_name = "viewer";
             info.client_photo = url;
             return new ItemOnlineUserWidget(info);
         },
         labelOf([](QObject* o) { return static_cast<ItemOnlineUserWidget*>(o)->photoLabel(); }), false},
        {"titlebar", "image/png",
         [this](const QString& url, int) {
             CDataCenter::getInstance()->avatarFile.clear();
             Access::avatarManager(*m_window)->get(QNetworkRequest{QUrl(url)});
             return nullptr;
         },
         [](QObject*) {
             const QString file = CDataCenter::getInstance()->avatarFile;
             return file.isEmpty() ? QImage() : QImage(file).convertToFormat(QImage::Format_ARGB32);
         },
         false},
        {"qrcode", "image/jpg",
         [this](const QString& url, int slot) {
             m_sim.script(
                 "/liveSystem/login/showWechatQrcode",
                 {QJsonObject{{"content_type", "application/json;charset=utf-8"},
                              {"body", QJsonObject{{"code", 200},
                                                   {"data", QJsonObject{{"uid", 0},
                                                                        {"qrscene", QString("s%1").arg(slot)},
                                                                        {"img_src", url}}}}}}});
             return new QRcodeWidget(nullptr);
         },
         // The code label with what lies over it (the failure overlay).
         [](QObject* o) { return static_cast<QRcodeWidget*>(o)->codeLabel()->grab().toImage(); }, false},
        {"cohost", "image/png",
         [](const QString& url, int slot) {
             return new ItemConnectMicWidget(new TrtcMicUserInfo(7000 + slot, "applicant", url, "x"), true,
                                             true);
         },
         labelOf([](QObject* o) { return static_cast<ItemConnectMicWidget*>(o)->avatarLabel(); })},
        {"emote", "image/png",
         [this](const QString&, int slot) {
             m_emoteSlot = slot;
             return new EmoteListWidget(nullptr, 0);
         },
         [this](QObject* o) { return imageOf(static_cast<EmoteListWidget*>(o)->cell(m_emoteSlot)); }},
        {"card", "image/png", [](const QString& url, int) { return new UserWidget(nullptr, url, "account"); },
         labelOf([](QObject* o) { return static_cast<UserWidget*>(o)->photoLabel(); }), false},
    };

    // What each place shows for a picture that does not decode, as it always has.
    for (const EntryPoint& e : m_entries) {
        const int serial = ++m_serial;
        QString url = undecodableUrl(e, serial);
        if (e.name == "emote")
            QVERIFY(prepareEmote(serial, "not a picture",
                                 QJsonObject{{"content_type", e.contentType}, {"body", "not a picture"}}));
        QImage shown;
        QObject* owner = nullptr;
        const bool settled = openAndSettle(e, url, serial, &owner, &shown);
        delete owner;
        closeViewer();
        QVERIFY2(settled, qPrintable(e.name + ": not done with a picture that does not decode"));
        m_failedLook.append(shown);
    }
}

void tst_HostilePictures::cleanupTestCase()
{
    m_window.reset();
    m_core.reset();
    EmoteFiles::setFolder(QString());
}

// Opens the place (`owner`: what is to be deleted afterwards), waits until it is done with the
// picture (asked for it, handled the reply, had the decoding handed over), and takes what it shows.
// False when it does not get there in time.
bool tst_HostilePictures::openAndSettle(const EntryPoint& e, const QString& url, int slot, QObject** owner,
                                        QImage* shown)
{
    *owner = e.open(url, slot);
    const QImage first = e.shown(*owner);
    const QString path = QUrl(url).path();
    const bool started = e.changes ? QTest::qWaitFor([&] { return e.shown(*owner) != first; }, 15000)
                                   : QTest::qWaitFor([&] { return !m_sim.requests(path).isEmpty(); }, 15000);
    if (!started || !QTest::qWaitFor([] { return openReplies() == 0 && PictureDecoder::idle(); }, 30000))
        return false;
    *shown = e.shown(*owner);
    return true;
}

void tst_HostilePictures::hostilePicture_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("kind");
    const QStringList names{"chatpicture", "viewer", "chatavatar", "onlineavatar", "titlebar",
                            "qrcode",      "cohost", "emote",      "card"};
    for (int i = 0; i < names.size(); ++i)
        for (const char* kind : kHostile)
            QTest::newRow(qPrintable(names[i] + " / " + kind)) << i << QString::fromLatin1(kind);
}

void tst_HostilePictures::hostilePicture()
{
    QFETCH(int, entry);
    QFETCH(QString, kind);
    const EntryPoint& e = m_entries[entry];
    const int serial = ++m_serial;
    QString url = hostileUrl(kind, e, serial);
    if (e.name == "emote") {
        // The cached file holds the picture, and the emote host serves it too.
        const QByteArray bytes = SimulatorProcess::httpGet(QUrl(url), nullptr, 30000);
        const QString served = kind == "svg-named-png" ? QStringLiteral("svg") : kind;
        QVERIFY(
            prepareEmote(serial, bytes, QJsonObject{{"content_type", e.contentType}, {"hostile", served}}));
    }

    const qint64 before = residentBytes();
    QImage shown;
    QObject* owner = nullptr;
    qint64 longest = 0;
    bool settled = false;
    {
        WaitMeter meter;
        settled = openAndSettle(e, url, serial, &owner, &shown);
        longest = meter.longestMs();
    }
    const qint64 growth = residentBytes() - before;
    delete owner;
    closeViewer();

    QVERIFY2(settled, "the place was not done with the picture");
    QVERIFY2(longest < kMaxWaitMs, qPrintable(QString("window thread held %1 ms").arg(longest)));
    QVERIFY2(growth < kMaxGrowth, qPrintable(QString("resident size grew %1 MiB").arg(growth >> 20)));
    QVERIFY2(shown == m_failedLook[entry], "not the look of a picture that does not decode");

    // A good picture afterwards still loads.
    const int next = ++m_serial; // the emote's cached file of that number is a good picture
    QImage later;
    QObject* laterOwner = nullptr;
    settled = openAndSettle(e, goodUrl(e, next), next, &laterOwner, &later);
    delete laterOwner;
    const bool loaded = !later.isNull() && later != m_failedLook[entry];
    closeViewer();
    QVERIFY2(settled, "the place was not done with the good picture");
    QVERIFY2(loaded, "a good picture after the hostile one did not load");
}

// 200 distinct pictures of 2048 x 2048 (16 MiB each once decoded) in a row: the cache never
// holds more than its budget, and the process does not keep them all.
void tst_HostilePictures::cacheKeepsItsBudget()
{
    PictureCache& cache = PictureCache::instance();
    cache.clear();
    const qint64 before = residentBytes();
    int answered = 0;
    QObject context;
    for (int i = 0; i < 200; ++i) {
        const QString url = QString("%1/bigpic/2048x2048?n=%2").arg(m_sim.baseUrl()).arg(i);
        cache.fetch(url, &context, [&answered](const QPixmap&) { ++answered; });
        // A few in flight at a time, as a busy room would have them.
        QVERIFY(QTest::qWaitFor([&] { return answered > i - 4; }, 30000));
        QVERIFY2(cache.usedBytes() <= cache.budgetBytes(),
                 qPrintable(QString("cache holds %1 MiB").arg(cache.usedBytes() >> 20)));
    }
    QVERIFY(QTest::qWaitFor([&] { return answered == 200; }, 30000));
    QVERIFY(cache.usedBytes() <= cache.budgetBytes());
    // Far from keeping them all (3.2 GiB); the allocator may keep some freed pages.
    QVERIFY2(residentBytes() - before < 512LL * 1024 * 1024,
             qPrintable(QString("resident size grew %1 MiB").arg((residentBytes() - before) >> 20)));
    cache.clear();
}

QTEST_MAIN(tst_HostilePictures)
#include "tst_HostilePictures.moc"
