// test-label: unit
// The real-time room manager on the recording cloud and a scripted open API: user ids and form
// bodies, one stay from signature to publication and exit, mix boxes, failures of every step
// (once each, the live control back to idle), also an entry or publication the room loopback never
// answers and a room whose channel is lost, replies and callbacks of an earlier stay.
#include "support/FakeLiveCore.h"
#include "support/FakeTrtcCloud.h"
#include "support/HeldRequest.h"
#include "support/ScriptedWsPeer.h"

#include "chat/RoomProtocol.h"
#include "cohost/TrtcManager.h"
#include "core/DataCenter.h"
#include "core/ServiceConstants.h"
#include "platform/TrtcLoopback.h"
#include "shell/LiveControl.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

using Request = HeldRequest;

// Builds a room with live_type 5 and a stream name derived from the id (12345 gives "sv12345");
// coHostRoom supplies both m_room and the room chosen in goLive.
LiveRoomInfo coHostRoom(qint64 id)
{
    LiveRoomInfo info;
    info.app_id = id;
    info.live_type = 5;
    info.push_app_stream = QByteArray("sv") + QByteArray::number(id);
    info.push_app_nick = QByteArray("连麦访谈直播间");
    return info;
}

// Builds a successful signature reply. stayPublishesTheHostAndLeaves expects the default app id
// here to come back as the entry's sdkAppId.
QJsonObject sigReply(const QString& sig, qint64 appId = 1400188866)
{
    return QJsonObject{{"code", 200}, {"msg", "success"}, {"data", QJsonObject{{"app_id", appId}, {"sig", sig}}}};
}

QJsonObject pushReply(const QJsonValue& url)
{
    return QJsonObject{{"code", 200}, {"data", QJsonObject{{"push_url", url}}}};
}

// Flattens a mix box to {left, top, right, bottom, zOrder} so a whole box can be compared in a
// single QCOMPARE.
QVector<int> box(const TrtcMixLayout& l) { return {l.left, l.top, l.right, l.bottom, l.zOrder}; }

} // namespace

// Drives TrtcManager through its callbacks by hand against FakeTrtcCloud. The cloud records each
// call as a string, and every HTTP request is held in m_requests until a test answers or fails it.
class tst_TrtcManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void userIdsAndSignatureBody_data();
    void userIdsAndSignatureBody();
    void stayPublishesTheHostAndLeaves();
    void longTextsStayWhole();
    void mixBoxesShiftInsideAndUpdateOnce();
    void boxesBeforeTheTaskIdGoInOneUpdate();
    void seventeenthBoxRefused();
    void exitBeforePublicationStopsNothing();
    void refusedEntryLeavesAtOnce();
    void secondStayPublishesTheHostAloneAnew();
    void failedStepEndsTheBroadcastOnce_data();
    void failedStepEndsTheBroadcastOnce();
    void unansweredOrLostRoomEndsTheBroadcast_data();
    void unansweredOrLostRoomEndsTheBroadcast();
    void repliesOfAnEarlierStayAreDropped();
    void renderParametersGoToTheCoHost();
    void quitStopsThePublicationAndLeaves(); // last: it ends an event loop of the application

private:
    TrtcManager& manager() { return *m_manager; }
    // Runs enterRoom for the room and answers the signature request.
    void enter(quint32 roomId = 12345, const QString& sig = QString(300, 'S'));
    // enter, the entry's success, the push address and the task id.
    void publish(const QString& url = "rtmp://127.0.0.1:1935/live/sv12345", const char* task = "task-1");
    // Removes and returns the first held request for the URL. When there is none, it returns an
    // empty Request whose ok is unset, which callers check with QVERIFY before calling it.
    Request takeRequest(const QString& url);
    // Wires the live control to `trtc` as the window does and starts a co-host broadcast.
    void goLive(LiveControl& control, TrtcManager& trtc);

    // Holds config.ini for the CDataCenter that init installs as the shared instance for each
    // test.
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    std::unique_ptr<FakeLiveCore> m_core;
    std::unique_ptr<FakeTrtcCloud> m_cloud;
    std::unique_ptr<TrtcManager> m_manager;
    LoginInfo m_login;
    LiveRoomInfo m_room;
    // Requests the manager posted and no test has taken yet; every answer in these tests goes
    // through one of them.
    QList<Request> m_requests;
    // Room messages the manager or the live control sent, in order.
    QStringList m_sent;
};

// Builds a fresh store, fakes and manager for each test, so calls and held requests of one test
// cannot reach the next.
void tst_TrtcManager::init()
{
    m_store = std::make_shared<CDataCenter>(m_dir.filePath("config.ini"));
    CDataCenter::setInstanceForTesting(m_store);
    m_core = std::make_unique<FakeLiveCore>();
    m_cloud = std::make_unique<FakeTrtcCloud>();
    m_manager = std::make_unique<TrtcManager>();
    m_requests.clear();
    m_sent.clear();
    m_login = LoginInfo();
    m_login.uid = 4242;
    m_login.wechat_user_space_id = 678;
    m_room = coHostRoom(12345);
    // Replaces the network: each post is stored with its callbacks, and nothing is answered until
    // a test calls ok or fail.
    manager().hooks.post = [this](const QString& url, const QString& body, apitransport::JsonFn ok,
                                  apitransport::ErrorFn fail) { m_requests << Request{url, body, ok, fail}; };
    manager().hooks.sendRoomMessage = [this](const QString& text) { m_sent << text; };
    manager().setUserInfo(&m_login);
    manager().setLiveInfo(&m_room);
    // Drops the calls made during setup, so each test's checks start from an empty call list.
    m_cloud->clearCalls();
}

// Destroys the manager before the cloud and the core it may still call, then removes the test
// store instance.
void tst_TrtcManager::cleanup()
{
    m_manager.reset();
    m_cloud.reset();
    m_core.reset();
    CDataCenter::setInstanceForTesting(nullptr);
}

Request tst_TrtcManager::takeRequest(const QString& url)
{
    for (int i = 0; i < m_requests.size(); ++i) {
        if (m_requests.at(i).url == url)
            return m_requests.takeAt(i);
    }
    return Request();
}

// Enters with space id 678 from init, so the cloud sees user_678_<room>. The sig reply is what
// lets the manager call enterRoom on the cloud.
void tst_TrtcManager::enter(quint32 roomId, const QString& sig)
{
    manager().enterRoom(roomId, "4242", 1, 20);
    Request r = takeRequest(API_GET_TRTC_USIG);
    QVERIFY(r.ok);
    r.ok(sigReply(sig));
}

// Walks the whole start: the signature, a successful entry (120), the push address, then a
// publication result of 0 that stores the task id.
void tst_TrtcManager::publish(const QString& url, const char* task)
{
    enter();
    manager().onEnterRoom(120);
    Request r = takeRequest(API_GET_PUSHFLOW_URL);
    QVERIFY(r.ok);
    r.ok(pushReply(url));
    manager().onStartPublishMediaStream(task, 0, "", nullptr);
    QCOMPARE(manager().taskId(), std::string(task));
}

// The second row shows a negative space id is written with its sign. The third shows the room id
// is formatted as unsigned, so 3000000000 does not turn negative.
void tst_TrtcManager::userIdsAndSignatureBody_data()
{
    QTest::addColumn<int>("spaceId");
    QTest::addColumn<quint32>("roomId");
    QTest::addColumn<QString>("hostId");
    QTest::addColumn<QString>("coHostId");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain") << 678 << quint32(12345) << "user_678_12345"
                           << "wechat_678_12345"
                           << "uid=user_678_12345&room_id=12345";
    QTest::newRow("negative space id") << -5 << quint32(12345) << "user_-5_12345"
                                       << "wechat_-5_12345"
                                       << "uid=user_-5_12345&room_id=12345";
    QTest::newRow("room beyond 31 bits") << 678 << quint32(3000000000u) << "user_678_3000000000"
                                         << "wechat_678_3000000000"
                                         << "uid=user_678_3000000000&room_id=3000000000";
}

// enterRoom must post exactly one request, the signature request, with the host id as uid;
// userId() then reports the host id, not the co-host id.
void tst_TrtcManager::userIdsAndSignatureBody()
{
    QFETCH(int, spaceId);
    QFETCH(quint32, roomId);
    QFETCH(QString, hostId);
    QFETCH(QString, coHostId);
    QFETCH(QString, body);
    QCOMPARE(QString::fromStdString(trtcUserId(TrtcUserKind::Host, spaceId, roomId)), hostId);
    QCOMPARE(QString::fromStdString(trtcUserId(TrtcUserKind::CoHost, spaceId, roomId)), coHostId);

    m_login.wechat_user_space_id = spaceId;
    manager().enterRoom(roomId, "4242", 1, 20);
    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests.at(0).url, QString(API_GET_TRTC_USIG));
    QCOMPARE(m_requests.at(0).body, body);
    QCOMPARE(QString::fromStdString(manager().userId()), hostId);
}

// Traces one stay. The signature fills the enter params, and a successful entry emits
// onEnterRoomSig once, sends the start message and asks for a push address with the room id. The
// push address starts publication in mode 3 with that single URL, fixed encode values and one
// full-frame 1920x1080 box for the host. Exit stops the task before leaving, then clears the task
// id and the mix.
void tst_TrtcManager::stayPublishesTheHostAndLeaves()
{
    QSignalSpy entered(&manager(), &TrtcManager::onEnterRoomSig);
    enter();
    QCOMPARE(m_cloud->calls(), QStringList{"enterRoom(user_678_12345,12345,20,1)"});
    const TrtcEnterParams params = m_cloud->lastEnterParams();
    QCOMPARE(params.sdkAppId, 1400188866u);
    QCOMPARE(params.userSig, std::string(300, 'S'));

    manager().onEnterRoom(120);
    QCOMPARE(entered.size(), 1);
    QCOMPARE(m_sent, QStringList{RoomProtocol::adminCommonStartMessage(12345)});
    Request push = takeRequest(API_GET_PUSHFLOW_URL);
    QCOMPARE(push.body, QString("room_id=12345"));
    push.ok(pushReply("rtmp://127.0.0.1:1935/live/sv12345"));

    const TrtcPublishTarget target = m_cloud->lastTarget();
    QCOMPARE(target.mode, 3);
    QCOMPARE(int(target.cdnUrls.size()), 1);
    QCOMPARE(target.cdnUrls.at(0).url, std::string("rtmp://127.0.0.1:1935/live/sv12345"));
    const TrtcStreamEncodeParams e = m_cloud->lastEncodeParams();
    QCOMPARE((QVector<uint32_t>{e.videoWidth, e.videoHeight, e.videoFps, e.videoGop, e.audioSampleRate,
                                e.audioChannels, e.audioBitrateKbps}),
             (QVector<uint32_t>{1920, 1080, 25, 3, 44100, 2, 50}));
    const TrtcMixConfig mix = m_cloud->lastMixConfig();
    QCOMPARE(int(mix.layouts.size()), 1);
    QCOMPARE(box(mix.layouts.at(0)), (QVector<int>{0, 0, 1920, 1080, 0}));
    QCOMPARE(mix.layouts.at(0).user.userId, std::string("user_678_12345"));

    manager().onStartPublishMediaStream("task-1", 0, "", nullptr);
    m_cloud->clearCalls();
    manager().exitRoom();
    QCOMPARE(m_cloud->calls(), (QStringList{"stopPublishMediaStream(task-1)", "exitRoom"}));
    QVERIFY(manager().taskId().empty());
    QCOMPARE(manager().mixLayoutCount(), 0);
}

// A 600-character signature, a URL with a 400-character path and a 305-character task id must
// reach the cloud and taskId() unshortened.
void tst_TrtcManager::longTextsStayWhole()
{
    const QString sig(600, 'x');
    const QString url = "rtmp://127.0.0.1:1935/live/" + QString(400, 'k');
    const std::string task = "task-" + std::string(300, '7');
    enter(12345, sig);
    QCOMPARE(m_cloud->lastEnterParams().userSig, sig.toStdString());
    manager().onEnterRoom(1);
    takeRequest(API_GET_PUSHFLOW_URL).ok(pushReply(url));
    QCOMPARE(m_cloud->lastTarget().cdnUrls.at(0).url, url.toStdString());
    manager().onStartPublishMediaStream(task.c_str(), 0, "", nullptr);
    QCOMPARE(manager().taskId(), task);
}

// A 480x280 box reaching past 1920x1080 is moved inside with its size kept: 1920 - 480 = 1440 and
// 1080 - 280 = 800, and the z order comes back as 1. The number in each update call string is the
// box count, host included.
void tst_TrtcManager::mixBoxesShiftInsideAndUpdateOnce()
{
    publish();
    m_cloud->clearCalls();
    manager().updateMixUser(7, TrtcMixRect{1700, 900, 2180, 1180}, 0);
    QCOMPARE(m_cloud->calls(), QStringList{"updatePublishMediaStream(task-1,2)"});
    TrtcMixConfig mix = m_cloud->lastMixConfig();
    QCOMPARE(box(mix.layouts.at(1)), (QVector<int>{1440, 800, 1920, 1080, 1}));
    QCOMPARE(mix.layouts.at(1).user.userId, std::string("wechat_7_12345"));

    // Moving keeps one box per co-host; removing an unknown one calls nothing.
    manager().updateMixUser(7, TrtcMixRect{10, 20, 490, 300}, 8);
    QCOMPARE(box(m_cloud->lastMixConfig().layouts.at(1)), (QVector<int>{10, 20, 490, 300, 8}));
    m_cloud->clearCalls();
    manager().removeMixUser(99);
    QVERIFY(m_cloud->calls().isEmpty());
    manager().removeMixUser(7);
    QCOMPARE(m_cloud->calls(), QStringList{"updatePublishMediaStream(task-1,1)"});
}

// Box changes made before the task id exists only edit the pending mix. Publication starts with
// the host alone, then one update carries all three boxes. Co-host 7, removed and re-added, ends
// up third.
void tst_TrtcManager::boxesBeforeTheTaskIdGoInOneUpdate()
{
    enter();
    manager().onEnterRoom(1);
    manager().updateMixUser(7, TrtcMixRect{0, 0, 480, 280}, 8); // before the push address
    takeRequest(API_GET_PUSHFLOW_URL).ok(pushReply("rtmp://x/live/a"));
    manager().updateMixUser(9, TrtcMixRect{480, 0, 960, 280}, 8); // before the task id
    manager().removeMixUser(7);
    manager().updateMixUser(7, TrtcMixRect{960, 0, 1440, 280}, 8);
    QCOMPARE(m_cloud->calls().filter("PublishMediaStream"), QStringList{"startPublishMediaStream(1)"});

    manager().onStartPublishMediaStream("task-1", 0, "", nullptr);
    QCOMPARE(m_cloud->calls().filter("PublishMediaStream"),
             (QStringList{"startPublishMediaStream(1)", "updatePublishMediaStream(task-1,3)"}));
    const TrtcMixConfig mix = m_cloud->lastMixConfig();
    QCOMPARE(mix.layouts.at(0).user.userId, std::string("user_678_12345"));
    QCOMPARE(mix.layouts.at(1).user.userId, std::string("wechat_9_12345"));
    QCOMPARE(box(mix.layouts.at(2)), (QVector<int>{960, 0, 1440, 280, 8}));
}

// With the host plus 15 co-hosts the mix holds 16 boxes. A new co-host beyond that is dropped
// without any cloud call, but an existing co-host can still move.
void tst_TrtcManager::seventeenthBoxRefused()
{
    publish();
    for (int id = 1; id <= 15; ++id)
        manager().updateMixUser(id, TrtcMixRect{0, 0, 480, 280}, 8);
    QCOMPARE(manager().mixLayoutCount(), 16);
    m_cloud->clearCalls();
    manager().updateMixUser(16, TrtcMixRect{0, 0, 480, 280}, 8);
    QCOMPARE(manager().mixLayoutCount(), 16);
    QVERIFY(m_cloud->calls().isEmpty());
    // A co-host already in the mix still moves.
    manager().updateMixUser(15, TrtcMixRect{100, 0, 580, 280}, 8);
    QCOMPARE(m_cloud->calls(), QStringList{"updatePublishMediaStream(task-1,16)"});
}

// No task id exists yet, so exit sends only exitRoom with no stopPublishMediaStream.
void tst_TrtcManager::exitBeforePublicationStopsNothing()
{
    enter();
    manager().onEnterRoom(1);
    m_cloud->clearCalls();
    manager().exitRoom();
    QCOMPARE(m_cloud->calls(), QStringList{"exitRoom"});
}

// A result of 0, like -2 in failedStepEndsTheBroadcastOnce, counts as refused, while 1 and 120
// count as entered. The manager leaves at once, asks for no push address, sends no message and
// emits sigRoomFailed once instead of onEnterRoomSig.
void tst_TrtcManager::refusedEntryLeavesAtOnce()
{
    QSignalSpy failed(&manager(), &TrtcManager::sigRoomFailed);
    QSignalSpy entered(&manager(), &TrtcManager::onEnterRoomSig);
    enter();
    m_cloud->clearCalls();
    manager().onEnterRoom(0);
    QCOMPARE(m_cloud->calls(), QStringList{"exitRoom"});
    QVERIFY(m_requests.isEmpty());
    QVERIFY(m_sent.isEmpty());
    QCOMPARE(entered.size(), 0);
    QCOMPARE(failed.size(), 1);
}

// The co-host box from the first stay must not carry over: the second publication starts with the
// host alone and only the second URL.
void tst_TrtcManager::secondStayPublishesTheHostAloneAnew()
{
    publish("rtmp://x/live/first");
    manager().updateMixUser(7, TrtcMixRect{0, 0, 480, 280}, 8);
    manager().exitRoom();
    m_cloud->clearCalls();
    publish("rtmp://x/live/second", "task-2");
    QCOMPARE(m_cloud->calls().filter("PublishMediaStream"), QStringList{"startPublishMediaStream(1)"});
    QCOMPARE(m_cloud->lastMixConfig().layouts.at(0).user.userId, std::string("user_678_12345"));
    const TrtcPublishTarget target = m_cloud->lastTarget();
    QCOMPARE(int(target.cdnUrls.size()), 1);
    QCOMPARE(target.cdnUrls.at(0).url, std::string("rtmp://x/live/second"));
}

void tst_TrtcManager::failedStepEndsTheBroadcastOnce_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("signature request failed") << "usig-error";
    QTest::newRow("reply without signature") << "usig-empty";
    QTest::newRow("entry refused") << "enter-refused";
    QTest::newRow("push address request failed") << "push-error";
    QTest::newRow("reply without push address") << "push-missing";
    QTest::newRow("push address not text") << "push-number";
    QTest::newRow("publication refused") << "publish-refused";
}

// The enter hook casts app_id to quint32 and passes the same profile arguments enter() uses. The
// live state is reached only after the login message is set, the live button is clicked and an
// r_trtc_login reply with code 200 arrives.
void tst_TrtcManager::goLive(LiveControl& control, TrtcManager& trtc)
{
    // The live control as the window wires it: its room hooks reach the manager.
    control.hooks.sendRoomMessage = [this](const QString& text) { m_sent << text; };
    control.hooks.screenSize = [] { return QSize(1280, 720); };
    control.hooks.enterTrtcRoom = [&trtc](const LiveRoomInfo& room) {
        trtc.setLiveInfo(&room);
        trtc.enterRoom(quint32(room.app_id), "4242", 1, 20);
    };
    control.hooks.exitTrtcRoom = [&trtc] { trtc.exitRoom(); };
    connect(&trtc, &TrtcManager::sigRoomFailed, &control, &LiveControl::coHostRoomFailed);

    QVERIFY(control.choose(m_room));
    control.setTrtcLoginMessage(RoomProtocol::trtcLoginMessage(12345, "wst-1"));
    control.liveButtonClicked();
    control.handleRTrtcLogin(QJsonObject{{"type", "r_trtc_login"}, {"code", 200}});
    QCOMPARE(control.state(), mainwin::LiveStateLive);
}

// Each row lets the steps before its failing one succeed, then fails that step. The broadcast must
// end exactly once, back to idle with the push-failed hint, and no refused task id may remain to
// be stopped on exit.
void tst_TrtcManager::failedStepEndsTheBroadcastOnce()
{
    QFETCH(QString, step);
    LiveControl control;
    QSignalSpy failed(&manager(), &TrtcManager::sigRoomFailed);
    QSignalSpy hints(&control, &LiveControl::hintRequested);
    goLive(control, manager());
    // A failed QVERIFY inside goLive returns only from goLive, so the test has to check for the
    // failure and stop here itself.
    if (QTest::currentTestFailed())
        return;

    Request usig = takeRequest(API_GET_TRTC_USIG);
    if (step == "usig-error") {
        usig.fail("timeout");
    } else if (step == "usig-empty") {
        usig.ok(QJsonObject{{"code", 200}, {"data", QJsonObject{{"app_id", 1}}}});
    } else {
        usig.ok(sigReply("sig"));
        // -2 takes the refused branch; 120 continues to the push address request.
        manager().onEnterRoom(step == "enter-refused" ? -2 : 120);
        if (step != "enter-refused") {
            Request push = takeRequest(API_GET_PUSHFLOW_URL);
            if (step == "push-error")
                push.fail("down");
            else if (step == "push-missing")
                push.ok(QJsonObject{{"code", 200}, {"data", QJsonObject()}});
            else if (step == "push-number")
                push.ok(pushReply(5));
            else
                push.ok(pushReply("rtmp://x/live/a"));
            if (step == "publish-refused")
                manager().onStartPublishMediaStream("task-9", -1, "refused", nullptr);
        }
    }
    QCOMPARE(failed.size(), 1);
    QCOMPARE(control.state(), mainwin::LiveStateIdle);
    QVERIFY(hints.size() >= 1);
    QCOMPARE(hints.last().at(0).toString(), QString::fromUtf8(" 推流失败，请重试！"));
    // A refused publication's task id is not kept: the exit stops nothing.
    QVERIFY(manager().taskId().empty());
    QVERIFY(m_cloud->calls().filter("stopPublishMediaStream").isEmpty());
    QCOMPARE(m_cloud->calls().last(), QString("exitRoom"));
}

void tst_TrtcManager::unansweredOrLostRoomEndsTheBroadcast_data()
{
    // Each row starts the scripted peer with different arguments and states whether entry succeeds
    // and whether a co-host box is placed once publication runs.
    QTest::addColumn<QStringList>("peerArgs"); // the real-time room service: support/scripted_ws_peer.py
    QTest::addColumn<bool>("enters");
    QTest::addColumn<bool>("placesBox"); // a co-host's box is placed once the publication runs
    QTest::newRow("entry not answered") << QStringList{"mute"} << false << false;
    QTest::newRow("publication not answered") << QStringList{"mute", "enterRoom"} << true << false;
    QTest::newRow("mix update not answered")
        << QStringList{"mute", "enterRoom,startPublishMediaStream"} << true << true;
    QTest::newRow("room lost: pings not answered") << QStringList{"deaf"} << true << false;
}

// The loopback's time-outs and its lost channel reach the manager as any failed step does: the
// broadcast ends once, with the push-failed hint. (An unanswered mix update costs the room: the
// loopback gives up a channel that skipped an answer.)
void tst_TrtcManager::unansweredOrLostRoomEndsTheBroadcast()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(bool, enters);
    QFETCH(bool, placesBox);
    // Both intervals are shortened on the loopback, so a failure within five answer bounds is the
    // expected outcome, not a slow run.
    constexpr int kBoundMs = 1000;        // the loopback's shortened answer bound
    constexpr int kPingMs = 300;          // and ping interval
    constexpr int kWaitMs = 5 * kBoundMs; // the failure must have come by then
    ScriptedWsPeer peer;
    QVERIFY(peer.start(peerArgs));
    TrtcLoopback cloud(peer.base());
    cloud.setAnswerTimeout(kBoundMs);
    cloud.setPingInterval(kPingMs);
    // Makes the loopback the shared cloud; the scope guard puts the previous fake back on every
    // exit path, so cleanup and later tests see the fake again.
    TrtcCloud* fake = setTRTCShareInstance(&cloud);
    const auto restore = qScopeGuard([fake] { setTRTCShareInstance(fake); });
    // Built after the swap, and given the same hooks, so its requests land in m_requests and its
    // messages in m_sent like those of manager().
    TrtcManager trtc; // a receiver of this cloud
    trtc.hooks = manager().hooks;
    trtc.setUserInfo(&m_login);

    LiveControl control;
    QSignalSpy failed(&trtc, &TrtcManager::sigRoomFailed);
    QSignalSpy hints(&control, &LiveControl::hintRequested);
    goLive(control, trtc);
    if (QTest::currentTestFailed())
        return;
    takeRequest(API_GET_TRTC_USIG).ok(sigReply("sig"));
    if (enters) {
        // The loopback answers on its own timing, so the push address request is polled for rather
        // than taken at once.
        const auto asked = [this] {
            return std::any_of(m_requests.cbegin(), m_requests.cend(),
                               [](const Request& r) { return r.url == API_GET_PUSHFLOW_URL; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(), kWaitMs);
        takeRequest(API_GET_PUSHFLOW_URL).ok(pushReply("rtmp://x/live/a"));
    }
    if (placesBox) {
        // The box is placed only once a task id exists, so its update reaches the loopback as a
        // mix update and not as part of the start.
        QTRY_VERIFY_WITH_TIMEOUT(!trtc.taskId().empty(), kWaitMs);
        QCOMPARE(failed.size(), 0);
        trtc.updateMixUser(9001, TrtcMixRect{100, 100, 580, 370}, 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kWaitMs);
    QCOMPARE(control.state(), mainwin::LiveStateIdle);
    QCOMPARE(hints.last().at(0).toString(), livecontrol::pushFailedHint());
    // Waits one ping interval to check that later pings on the lost channel do not raise a second
    // failure.
    QTest::qWait(kPingMs);
    QCOMPARE(failed.size(), 1);
}

// Each phase makes a step's answer arrive after exitRoom. The stale reply must not enter, ask,
// announce or publish, and a publication that does start is stopped at once.
void tst_TrtcManager::repliesOfAnEarlierStayAreDropped()
{
    // A signature that arrives after the stop enters nothing.
    manager().enterRoom(12345, "4242", 1, 20);
    Request lateSig = takeRequest(API_GET_TRTC_USIG);
    manager().exitRoom();
    m_cloud->clearCalls();
    lateSig.ok(sigReply("sig"));
    QVERIFY(m_cloud->calls().isEmpty());

    // An entry answered after the stop asks for no push address and announces nothing.
    enter();
    manager().exitRoom();
    manager().onEnterRoom(120);
    QVERIFY(m_requests.isEmpty());
    QVERIFY(m_sent.isEmpty());

    // A push address that arrives after the stop publishes nothing.
    enter();
    manager().onEnterRoom(120);
    Request latePush = takeRequest(API_GET_PUSHFLOW_URL);
    manager().exitRoom();
    m_cloud->clearCalls();
    latePush.ok(pushReply("rtmp://x/live/a"));
    QVERIFY(m_cloud->calls().isEmpty());

    // A publication that starts after the stop is stopped at once and not kept.
    publish();
    manager().exitRoom();
    enter();
    manager().onEnterRoom(120);
    takeRequest(API_GET_PUSHFLOW_URL).ok(pushReply("rtmp://x/live/a"));
    manager().exitRoom();
    m_cloud->clearCalls();
    manager().onStartPublishMediaStream("task-5", 0, "", nullptr);
    // A task that starts after the stop is stopped with its own id right away, and taskId() stays
    // empty.
    QCOMPARE(m_cloud->calls(), QStringList{"stopPublishMediaStream(task-5)"});
    QVERIFY(manager().taskId().empty());
}

void tst_TrtcManager::renderParametersGoToTheCoHost()
{
    // Checks the defaults before any entry, then that setRemoteRender sends its values for the
    // co-host id built from space id 55 and the current room.
    QCOMPARE(manager().renderParams().fillMode, 1);
    QCOMPARE(manager().renderParams().mirrorType, 2);
    enter();
    manager().setRemoteRender(55, 3, 1);
    QCOMPARE(m_cloud->calls().last(), QString("setRemoteRenderParams(wechat_55_12345,0,3,1,1)"));
}

// Must run last, as the slot list notes, because it ends the application's event loop.
void tst_TrtcManager::quitStopsThePublicationAndLeaves()
{
    publish();
    m_cloud->clearCalls();
    // Queues quit so exec can start and return at once; the manager's stop and exit on quit are
    // then checked as cloud calls.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec(); // returns at once, with aboutToQuit sent
    QCOMPARE(m_cloud->calls(), (QStringList{"stopPublishMediaStream(task-1)", "exitRoom"}));
}

QTEST_MAIN(tst_TrtcManager)
#include "tst_TrtcManager.moc"
