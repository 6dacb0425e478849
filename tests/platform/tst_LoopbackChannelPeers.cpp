// test-label: unit
// The loopback channels (the real-time room's control and media channels, the IM channel) against
// a hostile peer (support/scripted_ws_peer.py): a frame announcing a gigabyte drops the channel at
// its header, with next to nothing taken into memory; a handshake never answered fails the entry
// or the sign-in within the handshake bound; after the handshake, every call a silent or trickling
// peer does not answer fails once within the answer bound, an answer that comes later is dropped
// (the real-time room gives its channel up), one lost answer stays with its own call, and a channel
// whose peer stops answering pings is closed and reported lost.
#include "support/ImAnswers.h"
#include "support/ResidentPeak.h"
#include "support/ScriptedWsPeer.h"

#include "platform/ImLoopback.h"
#include "platform/TrtcLoopback.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <functional>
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

// The real-time room's callbacks that answer calls, as text; `notes` adds each answer's message.
struct RoomRecorder : TrtcCloudCallback {
    explicit RoomRecorder(bool notes = false) : notes(notes) {}
    bool notes;
    QStringList events;
    void onError(int code, const char*) override { events << QString("onError %1").arg(code); }
    void onEnterRoom(int result) override { events << QString("onEnterRoom %1").arg(result); }
    void onExitRoom(int reason) override { events << QString("onExitRoom %1").arg(reason); }
    void onStartPublishMediaStream(const char* task, int code, const char* message, void*) override
    {
        events << QString("onStartPublishMediaStream '%1' %2").arg(task).arg(code) + note(code, message);
    }
    void onUpdatePublishMediaStream(const char* task, int code, const char* message, void*) override
    {
        events << QString("onUpdatePublishMediaStream '%1' %2").arg(task).arg(code) + note(code, message);
    }
    void onStopPublishMediaStream(const char* task, int code, const char* message, void*) override
    {
        events << QString("onStopPublishMediaStream '%1' %2").arg(task).arg(code) + note(code, message);
    }
    // The peer's message (the loopback's own reasons for a failure are left out).
    QString note(int code, const char* message) const
    {
        return notes && code == 0 ? QString(" '%1'").arg(message) : QString();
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

// Every line the IM SDK logs, and why its connection failed (from its threads).
struct ImLogRecorder : V2TIMLogListener, V2TIMSDKListener {
    mutable std::mutex mutex;
    QStringList lines;
    void OnLog(V2TIMLogLevel, const V2TIMString& line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines << QString::fromUtf8(line.CString());
    }
    void OnConnectFailed(int, const V2TIMString& why) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines << "failed: " + QString::fromUtf8(why.CString());
    }
    QString text() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.join('\n');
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
    // Every call fails once, after the first one's bound and well within several times it: on the
    // IM channel each as unanswered; on the real-time room's the first as unanswered, and then the
    // calls behind it with the channel, which is given up.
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
            const QString closed = QString::number(trtcloopback::kUnreachableResult);
            QTRY_COMPARE_WITH_TIMEOUT(
                room.events,
                (QStringList{"onEnterRoom " + noAnswer(), "onStartPublishMediaStream '' " + closed,
                             "onUpdatePublishMediaStream 'task-1' " + closed,
                             "onStopPublishMediaStream 'task-1' " + closed}),
                kAnswerWaitMs);
            QVERIFY(!cloud.inRoom());
            QVERIFY(peer.waitForLine("CLOSED", kPeerWaitMs));
            cloud.shutdown();
        }
        QVERIFY2(clock.elapsed() >= kAnswerBoundMs, qPrintable(QString::number(clock.elapsed())));
    }

    // An answer that comes after its call failed unanswered is dropped: no second callback, no
    // sign-in or entry behind the caller's back. On the IM channel a later call's answer shows the
    // late one was read; the real-time room has given that channel up, and its next entry opens
    // another and is answered there.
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
            QVERIFY(peer.waitForLine("CLOSED", kPeerWaitMs));
            QVERIFY(!cloud.inRoom());
            cloud.setAnswerTimeout(0);
            cloud.enterRoom(enterParams(), 1);
            QVERIFY(peer.waitForLine("ANSWERED enterRoom", kPeerWaitMs));
            QTRY_COMPARE_WITH_TIMEOUT(room.events.size(), 2, kPeerWaitMs);
            QCOMPARE(room.events, (QStringList{"onEnterRoom " + noAnswer(), "onEnterRoom 1"}));
            QVERIFY(cloud.inRoom());
            cloud.shutdown();
        }
    }

    // The peer never answers the first call of each kind and answers every other at once, each
    // answer naming its call. Every later call gets its own answer: the real-time room gives up the
    // channel that held the unanswered call (the room is lost), and the next entry starts afresh;
    // the IM channel's answers name their call by number, and the channel stays.
    void oneLostAnswerStaysWithItsCall_data() { channelRows(); }
    void oneLostAnswerStaysWithItsCall()
    {
        QFETCH(bool, im);
        ScriptedWsPeer peer;
        if (im) {
            QVERIFY(peer.start({"drop", "login,searchGroups"}));
            ImLoopback sdk(peer.base());
            sdk.setAnswerTimeout(kAnswerBoundMs);
            QVERIFY(sdk.InitSDK(1400000001, V2TIMSDKConfig()));
            V2TIMGroupSearchParam byId;
            byId.keywordList.PushBack("g");
            byId.isSearchGroupID = true;
            ImAnswers login1, login2, search1, search2, join;
            sdk.Login(V2TIMString("host_1"), V2TIMString("sig"), &login1);
            QTRY_COMPARE_WITH_TIMEOUT(login1.all(), QStringList{imTimedOut()}, kAnswerWaitMs);
            sdk.Login(V2TIMString("host_1"), V2TIMString("sig"), &login2);
            QTRY_COMPARE_WITH_TIMEOUT(login2.all(), QStringList{"ok"}, kPeerWaitMs);
            sdk.GetGroupManager()->SearchGroups(byId, &search1);
            QTRY_COMPARE_WITH_TIMEOUT(search1.all(), QStringList{imTimedOut()}, kAnswerWaitMs);
            sdk.GetGroupManager()->SearchGroups(byId, &search2);
            sdk.JoinGroup("g", "", &join);
            QTRY_COMPARE_WITH_TIMEOUT(join.all(), QStringList{"ok"}, kPeerWaitMs);
            QCOMPARE(search2.all(), QStringList{"found [call 2]"});
            QCOMPARE(login1.all(), QStringList{imTimedOut()});
            QCOMPARE(search1.all(), QStringList{imTimedOut()});
            QCOMPARE(sdk.GetLoginStatus(), V2TIM_STATUS_LOGINED);
            sdk.shutdown();
            return;
        }
        QVERIFY(peer.start({"drop", "enterRoom,startPublishMediaStream,updatePublishMediaStream,"
                                    "stopPublishMediaStream,exitRoom"}));
        TrtcLoopback cloud(peer.base());
        cloud.setAnswerTimeout(kAnswerBoundMs);
        RoomRecorder room(true);
        cloud.addCallback(&room);
        const QString lost = QString("onError %1").arg(trtcloopback::kUnreachableResult);
        // Runs `call` and waits for the callbacks it brings (by the bound for a dropped answer).
        const auto step = [&](const std::function<void()>& call, const QStringList& expected) {
            const int before = room.events.size();
            call();
            QTRY_COMPARE_WITH_TIMEOUT(room.events.mid(before), expected, kAnswerWaitMs);
        };
        const auto enter = [&] { cloud.enterRoom(enterParams(), 1); };
        const auto start = [&] {
            cloud.startPublishMediaStream(TrtcPublishTarget(), TrtcStreamEncodeParams(), TrtcMixConfig());
        };
        const auto update = [&](const char* task) {
            return [&cloud, task] {
                cloud.updatePublishMediaStream(task, TrtcPublishTarget(), TrtcStreamEncodeParams(),
                                               TrtcMixConfig());
            };
        };
        const auto stop = [&](const char* task) {
            return [&cloud, task] { cloud.stopPublishMediaStream(task); };
        };

        step(enter, {"onEnterRoom " + noAnswer()});
        QVERIFY(!cloud.inRoom());
        step(enter, {"onEnterRoom 2"});
        QVERIFY(cloud.inRoom());
        step(start, {"onStartPublishMediaStream '' " + noAnswer(), lost});
        QVERIFY(!cloud.inRoom());

        step(enter, {"onEnterRoom 3"});
        step(start, {"onStartPublishMediaStream 'task-2' 0 'call 2'"});
        step(update("task-2"), {"onUpdatePublishMediaStream 'task-2' " + noAnswer(), lost});

        step(enter, {"onEnterRoom 4"});
        step(start, {"onStartPublishMediaStream 'task-3' 0 'call 3'"});
        step(update("task-3"), {"onUpdatePublishMediaStream 'task-3' 0 'call 2'"});
        step(stop("task-3"), {"onStopPublishMediaStream 'task-3' " + noAnswer(), lost});

        step(enter, {"onEnterRoom 5"});
        step(start, {"onStartPublishMediaStream 'task-4' 0 'call 4'"});
        step(update("task-4"), {"onUpdatePublishMediaStream 'task-4' 0 'call 3'"});
        step(update("task-4"), {"onUpdatePublishMediaStream 'task-4' 0 'call 4'"});
        step(stop("task-4"), {"onStopPublishMediaStream 'task-4' 0 'call 2'"});
        // Leaving is answered too: left, not confirmed.
        const auto exit = [&] { cloud.exitRoom(); };
        step(exit, {"onExitRoom " + noAnswer()});
        QVERIFY(!cloud.inRoom());
        step(enter, {"onEnterRoom 6"});
        step(exit, {"onExitRoom 0"});
        QVERIFY(!cloud.inRoom());
        cloud.shutdown();
    }

    // Entering, leaving and entering again before any answer came: the first entry's answer
    // reaches the first entry, which was left, and enters nothing; the second entry is entered by
    // its own answer.
    void anEntryLeftBeforeItsAnswerEntersNothing()
    {
        ScriptedWsPeer peer;
        QVERIFY(peer.start({"drop", ""}));
        TrtcLoopback cloud(peer.base());
        RoomRecorder room;
        cloud.addCallback(&room);
        cloud.enterRoom(enterParams(), 1);
        cloud.exitRoom();
        cloud.enterRoom(enterParams(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(room.events, (QStringList{"onExitRoom 0", "onEnterRoom 2"}), kPeerWaitMs);
        QVERIFY(cloud.inRoom());
        cloud.shutdown();
    }

    // The IM channel's opening handshake is refused with a status line that quotes the request's
    // target decoded (a proxy's): the failure is logged and reported, and no part of the address's
    // query with it.
    void refusalQuotingTheAddressHoldsNoSecret()
    {
        ScriptedWsPeer peer;
        QVERIFY(peer.start({"refuse"}));
        ImLoopback sdk(peer.base() + "/?key=SEC%20RET1&sig=SIG%20TWO");
        ImLogRecorder log;
        sdk.AddSDKListener(&log);
        V2TIMSDKConfig config;
        config.logListener = &log;
        QVERIFY(sdk.InitSDK(1400000001, config));
        LoginRecorder login;
        sdk.Login(V2TIMString("host_1"), V2TIMString("sig"), &login);
        QTRY_COMPARE_WITH_TIMEOUT(login.errors.load(), 1, kPeerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains("failed: "), kPeerWaitMs);
        const QString text = log.text();
        QVERIFY2(text.contains("403"), qPrintable(text));
        for (const char* secret : {"SEC", "RET1", "SIG", "TWO"})
            QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(QString(secret) + " in:\n" + text));
        sdk.shutdown();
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
