// test-label: unit
// The loopback channels (the real-time room's control and media channels, the IM channel) against
// a hostile peer (support/scripted_ws_peer.py): a frame announcing a gigabyte drops the channel at
// its header, with next to nothing taken into memory; a handshake never answered fails the entry
// or the sign-in within the handshake bound; after the handshake, every call a silent or trickling
// peer does not answer fails once within the answer bound, an answer that comes later is dropped,
// and a channel whose peer stops answering pings is closed and reported lost.
#include "support/ImAnswers.h"
#include "support/ResidentPeak.h"
#include "support/ScriptedWsPeer.h"

#include "platform/ImLoopback.h"
#include "platform/TrtcLoopback.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace
{
constexpr int kPeerWaitMs = 30000;
constexpr int kBoundMs = 400;   // the shortened handshake bound
constexpr int kMarginMs = 3000; // a failure must come by bound + margin
constexpr qint64 kMaxGrowthKb = 8 * 1024;
constexpr int kAnswerBoundMs = 1000;              // the shortened answer bound
constexpr int kAnswerWaitMs = 5 * kAnswerBoundMs; // an unanswered call must have failed by then
constexpr int kPingMs = 300;                      // the shortened ping interval
constexpr int kLostWaitMs = 5000;                 // a deaf peer's channel must be lost by then

using testsupport::resetPeak;
using testsupport::statusKb;

struct EntryRecorder : TrtcCloudCallback {
    QList<int> results;
    void onEnterRoom(int result) override { results << result; }
};

// The real-time room's callbacks that answer calls, as text.
struct RoomRecorder : TrtcCloudCallback {
    QStringList events;
    void onError(int code, const char*) override { events << QString("onError %1").arg(code); }
    void onEnterRoom(int result) override { events << QString("onEnterRoom %1").arg(result); }
    void onExitRoom(int reason) override { events << QString("onExitRoom %1").arg(reason); }
    void onStartPublishMediaStream(const char* task, int code, const char*, void*) override
    {
        events << QString("onStartPublishMediaStream '%1' %2").arg(task).arg(code);
    }
    void onUpdatePublishMediaStream(const char* task, int code, const char*, void*) override
    {
        events << QString("onUpdatePublishMediaStream '%1' %2").arg(task).arg(code);
    }
    void onStopPublishMediaStream(const char* task, int code, const char*, void*) override
    {
        events << QString("onStopPublishMediaStream '%1' %2").arg(task).arg(code);
    }
};

// Connection news of the IM SDK (from its thread).
struct ConnectionRecorder : V2TIMSDKListener {
    mutable std::mutex mutex;
    QStringList items;
    void OnConnectSuccess() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        items << "connected";
    }
    void OnConnectFailed(int code, const V2TIMString&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        items << QString("failed %1").arg(code);
    }
    QStringList all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }
};

QString imTimedOut()
{
    return QString("error %1").arg(imloopback::kErrTimeout);
}
QString noAnswer()
{
    return QString::number(trtcloopback::kNoAnswerResult);
}

struct LoginRecorder : V2TIMCallback {
    std::atomic<int> errors{0};
    std::atomic<int> errorCode{0};
    std::atomic<int> successes{0};
    void OnSuccess() override { ++successes; }
    void OnError(int code, const V2TIMString&) override
    {
        errorCode = code;
        ++errors;
    }
};

// One row per loopback channel: "im" is true for the IM channel.
void channelRows()
{
    QTest::addColumn<bool>("im");
    QTest::newRow("real-time room") << false;
    QTest::newRow("IM") << true;
}

TrtcEnterParams enterParams()
{
    TrtcEnterParams p;
    p.sdkAppId = 1400000001;
    p.userId = "user_1_2";
    p.userSig = "sig";
    p.roomId = 2;
    p.role = 20;
    return p;
}
} // namespace

class tst_LoopbackChannelPeers : public QObject
{
    Q_OBJECT

private slots:
    void hugeFrameDropsTheChannel_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("real-time room control") << "/loopback/trtc";
        QTest::newRow("real-time room media") << "/loopback/trtc/media";
        QTest::newRow("IM") << "/loopback/im";
    }
    void hugeFrameDropsTheChannel()
    {
        QFETCH(QString, path);
        ScriptedWsPeer peer;
        QVERIFY(peer.start({"huge", path}));
        QVERIFY(resetPeak());
        const qint64 before = statusKb("VmRSS:");

        TrtcLoopback cloud(peer.base());
        EntryRecorder entry;
        cloud.addCallback(&entry);
        ImLoopback im(peer.base());
        LoginRecorder login;
        if (path.startsWith("/loopback/im")) {
            QVERIFY(im.InitSDK(1400000001, V2TIMSDKConfig()));
            im.Login(V2TIMString("host_1"), V2TIMString("sig"), &login);
        } else {
            cloud.enterRoom(enterParams(), 1);
        }
        const QByteArray report = peer.nextLine(kPeerWaitMs);
        const qint64 peak = statusKb("VmHWM:");
        const QString seen = QString("%1, resident size grew %2 KiB").arg(QString(report)).arg(peak - before);
        QVERIFY2(report.startsWith("DROPPED") && peak - before < kMaxGrowthKb, qPrintable(seen));
        qInfo().noquote() << seen;
        if (path.startsWith("/loopback/im"))
            QTRY_COMPARE(login.errorCode.load(), imloopback::kErrConnection);
        cloud.shutdown();
        im.shutdown();
    }

    void unansweredHandshakeFails_data() { channelRows(); }
    void unansweredHandshakeFails()
    {
        QFETCH(bool, im);
        ScriptedWsPeer peer;
        QVERIFY(peer.start({"silent"}));
        QElapsedTimer clock;
        clock.start();
        if (im) {
            ImLoopback channel(peer.base());
            channel.setHandshakeTimeout(kBoundMs);
            LoginRecorder login;
            QVERIFY(channel.InitSDK(1400000001, V2TIMSDKConfig()));
            channel.Login(V2TIMString("host_1"), V2TIMString("sig"), &login);
            QTRY_COMPARE_WITH_TIMEOUT(login.errors.load(), 1, kBoundMs + kMarginMs);
            QCOMPARE(login.errorCode.load(), imloopback::kErrConnection);
            QCOMPARE(channel.GetLoginStatus(), V2TIM_STATUS_LOGOUT);
        } else {
            TrtcLoopback cloud(peer.base());
            cloud.setHandshakeTimeout(kBoundMs);
            EntryRecorder entry;
            cloud.addCallback(&entry);
            cloud.enterRoom(enterParams(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(entry.results, QList<int>{trtcloopback::kUnreachableResult},
                                      kBoundMs + kMarginMs);
            QVERIFY(!cloud.inRoom());
        }
        QVERIFY2(clock.elapsed() >= kBoundMs, qPrintable(QString::number(clock.elapsed())));
    }

    // The peer answers the handshake and pings, and then no call: it stays silent, or it trickles
    // the first answer a byte at a time, faster than the bound (the bound is on the whole answer).
    // Every call fails once, as unanswered, after its bound and well within several times it.
    void unansweredCallsFail_data()
    {
        QTest::addColumn<bool>("im");
        QTest::addColumn<QStringList>("peerArgs");
        QTest::newRow("IM, silent after the handshake") << true << QStringList{"mute"};
        QTest::newRow("IM, trickled answer") << true << QStringList{"trickle", "0.2"};
        QTest::newRow("real-time room, silent after the handshake") << false << QStringList{"mute"};
        QTest::newRow("real-time room, trickled answer") << false << QStringList{"trickle", "0.2"};
    }
    void unansweredCallsFail()
    {
        QFETCH(bool, im);
        QFETCH(QStringList, peerArgs);
        ScriptedWsPeer peer;
        QVERIFY(peer.start(peerArgs));
        QElapsedTimer clock;
        clock.start();
        if (im) {
            ImLoopback sdk(peer.base());
            sdk.setAnswerTimeout(kAnswerBoundMs);
            QVERIFY(sdk.InitSDK(1400000001, V2TIMSDKConfig()));
            ImAnswers login, search, create, join;
            V2TIMGroupSearchParam byId;
            byId.keywordList.PushBack("g");
            byId.isSearchGroupID = true;
            sdk.Login(V2TIMString("host_1"), V2TIMString("sig"), &login);
            sdk.GetGroupManager()->SearchGroups(byId, &search);
            sdk.CreateGroup("AVChatRoom", "g", "g", &create);
            sdk.JoinGroup("g", "", &join);
            QVERIFY(peer.waitForLine("CALL login", kPeerWaitMs)); // the first answer's turn began
            for (ImAnswers* call : {&login, &search, &create, &join})
                QTRY_COMPARE_WITH_TIMEOUT(call->all(), QStringList{imTimedOut()}, kAnswerWaitMs);
            QCOMPARE(sdk.GetLoginStatus(), V2TIM_STATUS_LOGOUT);
            sdk.shutdown();
        } else {
            TrtcLoopback cloud(peer.base());
            cloud.setAnswerTimeout(kAnswerBoundMs);
            RoomRecorder room;
            cloud.addCallback(&room);
            cloud.enterRoom(enterParams(), 1);
            cloud.startPublishMediaStream(TrtcPublishTarget(), TrtcStreamEncodeParams(), TrtcMixConfig());
            cloud.updatePublishMediaStream("task-1", TrtcPublishTarget(), TrtcStreamEncodeParams(),
                                           TrtcMixConfig());
            cloud.stopPublishMediaStream("task-1");
            QVERIFY(peer.waitForLine("CALL enterRoom", kPeerWaitMs));
            QTRY_COMPARE_WITH_TIMEOUT(
                room.events,
                (QStringList{"onEnterRoom " + noAnswer(), "onStartPublishMediaStream '' " + noAnswer(),
                             "onUpdatePublishMediaStream 'task-1' " + noAnswer(),
                             "onStopPublishMediaStream 'task-1' " + noAnswer()}),
                kAnswerWaitMs);
            QVERIFY(!cloud.inRoom());
            // Leaving is answered too: left, not confirmed.
            cloud.exitRoom();
            QTRY_COMPARE_WITH_TIMEOUT(room.events.mid(4), QStringList{"onExitRoom " + noAnswer()},
                                      kAnswerWaitMs);
            cloud.shutdown();
        }
        QVERIFY2(clock.elapsed() >= kAnswerBoundMs, qPrintable(QString::number(clock.elapsed())));
    }

    // An answer that comes after its call failed unanswered is dropped: no second callback, no
    // sign-in or entry behind the caller's back. A later call's answer shows the late one was read.
    void lateAnswerIsDropped_data() { channelRows(); }
    void lateAnswerIsDropped()
    {
        QFETCH(bool, im);
        ScriptedWsPeer peer;
        QVERIFY(peer.start({"late", "0.8"}));
        if (im) {
            ImLoopback sdk(peer.base());
            sdk.setAnswerTimeout(300);
            QVERIFY(sdk.InitSDK(1400000001, V2TIMSDKConfig()));
            ImAnswers login, join;
            sdk.Login(V2TIMString("host_1"), V2TIMString("sig"), &login);
            QTRY_COMPARE_WITH_TIMEOUT(login.all(), QStringList{imTimedOut()}, kAnswerWaitMs);
            sdk.setAnswerTimeout(0);
            QVERIFY(peer.waitForLine("ANSWERED login", kPeerWaitMs));
            sdk.JoinGroup("g", "", &join);
            QTRY_COMPARE_WITH_TIMEOUT(join.all(), QStringList{"ok"}, kPeerWaitMs);
            QCOMPARE(login.all(), QStringList{imTimedOut()});
            QCOMPARE(sdk.GetLoginStatus(), V2TIM_STATUS_LOGOUT);
            sdk.shutdown();
        } else {
            TrtcLoopback cloud(peer.base());
            cloud.setAnswerTimeout(300);
            RoomRecorder room;
            cloud.addCallback(&room);
            cloud.enterRoom(enterParams(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(room.events, QStringList{"onEnterRoom " + noAnswer()}, kAnswerWaitMs);
            cloud.setAnswerTimeout(0);
            QVERIFY(peer.waitForLine("ANSWERED enterRoom", kPeerWaitMs));
            cloud.startPublishMediaStream(TrtcPublishTarget(), TrtcStreamEncodeParams(), TrtcMixConfig());
            QTRY_COMPARE_WITH_TIMEOUT(room.events.size(), 2, kPeerWaitMs);
            QCOMPARE(room.events,
                     (QStringList{"onEnterRoom " + noAnswer(), "onStartPublishMediaStream 'task-1' 0"}));
            QVERIFY(!cloud.inRoom());
            cloud.shutdown();
        }
    }

    // The peer answers every call and no ping: the open channel is closed and reported lost.
    void deafPeerIsLost_data() { channelRows(); }
    void deafPeerIsLost()
    {
        QFETCH(bool, im);
        ScriptedWsPeer peer;
        QVERIFY(peer.start({"deaf"}));
        if (im) {
            ImLoopback sdk(peer.base());
            sdk.setPingInterval(kPingMs);
            ConnectionRecorder connection;
            sdk.AddSDKListener(&connection);
            QVERIFY(sdk.InitSDK(1400000001, V2TIMSDKConfig()));
            ImAnswers login;
            sdk.Login(V2TIMString("host_1"), V2TIMString("sig"), &login);
            QTRY_COMPARE_WITH_TIMEOUT(login.all(), QStringList{"ok"}, kPeerWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(
                connection.all(),
                (QStringList{"connected", QString("failed %1").arg(imloopback::kErrConnection)}),
                kLostWaitMs);
            QCOMPARE(sdk.GetLoginStatus(), V2TIM_STATUS_LOGOUT);
            sdk.shutdown();
        } else {
            TrtcLoopback cloud(peer.base());
            cloud.setPingInterval(kPingMs);
            RoomRecorder room;
            cloud.addCallback(&room);
            cloud.enterRoom(enterParams(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(room.events, QStringList{"onEnterRoom 1"}, kPeerWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(
                room.events,
                (QStringList{"onEnterRoom 1", QString("onError %1").arg(trtcloopback::kUnreachableResult)}),
                kLostWaitMs);
            QVERIFY(!cloud.inRoom());
            cloud.shutdown();
        }
    }
};

QTEST_GUILESS_MAIN(tst_LoopbackChannelPeers)
#include "tst_LoopbackChannelPeers.moc"
