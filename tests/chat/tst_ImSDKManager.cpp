// test-label: unit
// The IM group manager against a recording SDK: the credential request, the step chain from the
// reply to the join (also with steps the IM loopback never has answered), the chat-card filter of
// the message listener, and the room's group kept to the room currently chosen.
#include "support/FakeImSdk.h"
#include "support/HeldRequest.h"
#include "support/ScriptedWsPeer.h"

#include "chat/ImSDKManager.h"
#include "core/LoginInfo.h"
#include "core/ServiceConstants.h"
#include "platform/ImLoopback.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>

#include <mutex>

namespace
{

using Request = HeldRequest;

// Each message handled while captureLog is installed lands here; tests clear it before the step
// they check and then search it for their lines.
QStringList g_log;
std::mutex g_logMutex; // the SDK's steps log from its thread
// Installed as the Qt message handler, so qDebug and qWarning output from the manager and the SDK
// is kept here instead of printed; the type and context are dropped and only the text is stored.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << msg;
}
// Returns a copy taken under the lock, so a polling test can walk it while the loopback SDK's
// thread keeps appending.
QStringList logged()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

// A successful credential reply; the chain rows expect its values back as "InitSDK 1400000001",
// "Login host_4242 sig-x" and the group in the search, create and join calls.
QJsonObject credentials(const char* group = "room_7")
{
    return QJsonObject{{"code", 200},
                       {"data", QJsonObject{{"imSdkAppId", 1400000001},
                                            {"imGroupId", group},
                                            {"sig", "sig-x"},
                                            {"imUserId", "host_4242"}}}};
}

using Elems = QList<FakeImSdk::Elem>;
} // namespace

// Registered so the element list can be a QTest data column in filter_data.
Q_DECLARE_METATYPE(Elems)

class tst_ImSDKManager : public QObject
{
    Q_OBJECT

    LoginInfo m_login;
    FakeImSdk* m_sdk = nullptr;
    // Each request the manager sends through the injected transport waits here unanswered until a
    // test calls ok or fail on it, which lets replies arrive late or out of order.
    QList<Request> m_requests;
    // Copies of each payload emitted as a card, taken at once because the signal carries a raw
    // char pointer.
    QList<QByteArray> m_cards;
    // Kept so cleanup can disconnect the lambda; the listener outlives each test, and without the
    // disconnect every later card would be appended once per earlier test.
    QMetaObject::Connection m_cardConnection;

    // The manager is a process-wide singleton, so its login info, transport, listener and room
    // state carry over from test to test.
    std::shared_ptr<ImSDKManager> im() { return ImSDKManager::getInstance(); }

    // Starts the room and answers its credential request with `reply`.
    void startRoom(int roomId, const QJsonObject& reply)
    {
        // InitSdk sends the credential request, so it is the last held one; with the fake SDK the
        // chain tests compare the recorded calls as soon as this returns.
        im()->InitSdk("room", roomId);
        QVERIFY(!m_requests.isEmpty());
        m_requests.takeLast().ok(reply);
    }

private slots:
    void initTestCase()
    {
        // This uid is what the request body carries, as in {"uid":4242,"roomId":1}.
        m_login.uid = 4242;
        im()->setLoginInfo(&m_login);
        im()->setLoginInfo(nullptr); // ignored
        QCOMPARE(im()->loginInfo(), &m_login);
        // Never removed, so from here on all output of every test goes to g_log.
        qInstallMessageHandler(captureLog);
    }

    void init()
    {
        m_sdk = new FakeImSdk;
        m_requests.clear();
        m_cards.clear();
        g_log.clear();
        // Replaces the network with a recorder: nothing is sent, and each request keeps its
        // callbacks for the test to call.
        im()->setTransport([this](const QString& url, const QString& body, apitransport::JsonFn ok,
                                  apitransport::ErrorFn fail) {
            m_requests << Request{url, body, ok, fail};
        });
        // The first start makes the listener; a direct connection copies what it emits.
        im()->InitSdk("room", 0);
        // That start's request is dropped so each test sees only its own requests.
        m_requests.clear();
        m_cardConnection = connect(
            im()->msgListener(), &SvV2TIMAdvancedMsgListener::sigReceiveNewMessage, this,
            [this](const char* msg) { m_cards << QByteArray(msg); }, Qt::DirectConnection);
        // Calls made by init's own start are cleared, so each test's lists start empty.
        m_sdk->clearCalls();
    }

    void cleanup()
    {
        disconnect(m_cardConnection);
        delete m_sdk;
        m_sdk = nullptr;
    }

    // Drops the recording transport so the singleton keeps no lambda that captures this test
    // object.
    void cleanupTestCase() { im()->setTransport(nullptr); }

    // Every start asks again; the listeners are added on every start and registered once.
    void credentialRequestOnEveryStart()
    {
        // Narrowing 4294967297 to 32 bits keeps only the low bits, giving 1, the same room as the
        // next start and the id the body and roomId() must show.
        im()->InitSdk("直播间", int(qint32(4294967297LL)));
        im()->InitSdk("直播间", 1);
        // The same room and name still send a second request: one request per start.
        QCOMPARE(m_requests.size(), 2);
        QCOMPARE(m_requests.at(0).url, QString(API_GET_IMSDK_LOGININFO));
        QCOMPARE(m_requests.at(0).body, QStringLiteral("{\"uid\":4242,\"roomId\":1}"));
        QCOMPARE(im()->roomId(), 1);
        QCOMPARE(QString::fromStdString(im()->roomName()), QStringLiteral("直播间"));
        QCOMPARE(m_sdk->sdkListenerCount(), 1);
        QCOMPARE(m_sdk->msgListenerCount(), 1);
        QVERIFY(m_sdk->calls().isEmpty()); // nothing reaches the SDK before the reply

        // A failed credential request is only logged; no SDK step runs.
        m_requests.at(0).fail("refused");
        QVERIFY(g_log.contains("API_GET_IMSDK_LOGININFO error"));
        QVERIFY(m_sdk->calls().isEmpty());
    }

    void chain_data()
    {
        // As the row names show, 3 runs the Login step after GetLoginStatus and 1 goes straight to
        // the search.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failing"); // call name=code, comma-separated
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("lines"); // must appear in the log, in order

        // Serialized so that rows with malformed replies can give raw bytes; chain parses every
        // row's bytes the same way.
        const QByteArray reply = QJsonDocument(credentials()).toJson();
        // The call strings as the fake records them, name then arguments; the join's empty message
        // shows as ''.
        const QString init = "InitSDK 1400000001", status = "GetLoginStatus", login = "Login host_4242 sig-x",
                      search = "SearchGroups room_7 byId", create = "CreateGroup AVChatRoom room_7 room_7",
                      join = "JoinGroup room_7 ''";
        QTest::newRow("logged out: login, search (none found), join, no create")
            << 3 << "" << reply << QStringList{init, status, login, search, join}
            << QStringList{"SvV2TIMCommonCallBack onSuccess", "Login success", "SearchGroup success",
                           "SvV2TIMCommonCallBack onSuccess", "JoinGroup success"};
        // A failed search counts as no group found, so a create follows before the join.
        QTest::newRow("search error: create, then join")
            << 3 << "SearchGroups=10010" << reply << QStringList{init, status, login, search, create, join}
            << QStringList{"SvV2TIMCommonCallBack OnError", "error_message:search failed",
                           "SearchGroup OnError", "CreateGroup success;", "JoinGroup success"};
        QTest::newRow("create error: join anyway")
            << 3 << "SearchGroups=10010,CreateGroup=10021" << reply
            << QStringList{init, status, login, search, create, join}
            << QStringList{"CreateGroup OnError;", "JoinGroup success"};
        QTest::newRow("join error: logged only")
            << 3 << "JoinGroup=10010" << reply << QStringList{init, status, login, search, join}
            << QStringList{"JoinGroup OnError"};
        // A failed login ends the chain: no search or join is recorded.
        QTest::newRow("login error: stop") << 3 << "Login=70001" << reply << QStringList{init, status, login}
                                           << QStringList{"Login OnError"};
        QTest::newRow("logged in: straight to search")
            << 1 << "" << reply << QStringList{init, status, search, join}
            << QStringList{"SearchGroup success", "JoinGroup success"};
        // An application id sent as text reaches InitSDK as 0, and the failed init stops
        // everything after it.
        QTest::newRow("application id as text: InitSDK(0), stop")
            << 3 << ""
            << QByteArray(
                   R"({"code":200,"data":{"imSdkAppId":"123","imGroupId":"room_7","sig":"s","imUserId":"u"}})")
            << QStringList{"InitSDK 0"} << QStringList{"TIMInit error"};
        // Without a data object the chain never starts, so no call and no line are expected.
        QTest::newRow("no data: no SDK call")
            << 3 << "" << QByteArray(R"({"code":200,"msg":"ok"})") << QStringList() << QStringList();
    }

    void chain()
    {
        QFETCH(int, status);
        QFETCH(QString, failing);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, lines);
        // Set before the reply so GetLoginStatus sees this row's status.
        m_sdk->loginStatus = V2TIMLoginStatus(status);
        // Each "Name=code" entry makes the fake fail that call with that code;
        // "SearchGroups=10010,CreateGroup=10021" fails both.
        for (const QString& f : failing.split(',', Qt::SkipEmptyParts))
            m_sdk->errors.insert(f.section('=', 0, 0), f.section('=', 1).toInt());
        g_log.clear();
        startRoom(7, QJsonDocument::fromJson(reply).object());
        QCOMPARE(m_sdk->calls(), calls);
        // The lines are matched as a subsequence: each search starts after the previous match, so
        // order counts but other lines may lie between.
        int from = 0;
        for (const QString& line : lines) {
            const int at = g_log.indexOf(line, from);
            QVERIFY2(at >= 0, qPrintable(line + " missing from: " + g_log.join(" | ")));
            from = at + 1;
        }
        QVERIFY(!g_log.join('\n').contains("sig-x")); // the signature never reaches the log
        // Rows that stop at InitSDK 0 or make no call never reach the point where the log listener
        // is checked.
        if (!calls.isEmpty() && calls.first() != "InitSDK 0") {
            // The SDK logs through the manager's listener, with the level left out.
            QVERIFY(m_sdk->logListener());
            // The warning level is passed but the logged line holds only the prefix and the text.
            m_sdk->logListener()->OnLog(V2TIM_LOG_WARN, V2TIMString("socket closed"));
            QCOMPARE(g_log.last(), QStringLiteral("logContent:socket closed"));
        }
    }

    void filter_data()
    {
        QTest::addColumn<Elems>("elems");
        QTest::addColumn<QList<QByteArray>>("emitted");
        // Exactly these 12 bytes must appear in a custom element; 11 of them, or a blank before
        // the colon, emit nothing.
        const QByteArray marker = "\"card_name\":";
        QTest::newRow("exactly the 12 marker bytes") << Elems{{2, marker}} << QList<QByteArray>{marker};
        QTest::newRow("11 bytes") << Elems{{2, marker.left(11)}} << QList<QByteArray>{};
        QTest::newRow("blank before the colon")
            << Elems{{2, R"({"card_name" :"x","id":1})"}} << QList<QByteArray>{};
        QTest::newRow("two marked elements, in order")
            << Elems{{2, R"({"card_name":"a"})"}, {1, "plain"}, {2, R"({"n":2,"card_name":"b"})"}}
            << QList<QByteArray>{R"({"card_name":"a"})", R"({"n":2,"card_name":"b"})"};
        QTest::newRow("a marked text element is only logged")
            << Elems{{1, R"({"card_name":"t"})"}} << QList<QByteArray>{};
        QTest::newRow("other element types ignored")
            << Elems{{5, R"({"card_name":"t"})"}} << QList<QByteArray>{};
    }

    void filter()
    {
        QFETCH(Elems, elems);
        QFETCH(QList<QByteArray>, emitted);
        startRoom(7, credentials());
        g_log.clear();
        // The delivery reaches the manager's listener, and the direct connection fills m_cards
        // before deliver returns.
        m_sdk->deliver("room_7", elems);
        QCOMPARE(m_cards, emitted);
        QCOMPARE(g_log.first(), QStringLiteral("OnRecvNewMessage"));
        for (const FakeImSdk::Elem& e : elems) {
            // Text elements are logged but never emitted; custom ones are logged with the element
            // type prefix whether or not they carry the marker.
            if (e.type == 1)
                QVERIFY(g_log.contains("V2TIMMessage:" + QString::fromUtf8(e.bytes)));
            if (e.type == 2)
                QVERIFY(g_log.contains("V2TIM_ELEM_TYPE_CUSTOM V2TIMMessage:" + QString::fromUtf8(e.bytes)));
        }
    }

    // A step the IM loopback never has answered fails as any failed step: a sign-in not answered
    // ends the chain, a join not answered is logged as a failed join.
    void unansweredStepFailsAsAnyFailedStep_data()
    {
        QTest::addColumn<QString>("answered"); // the calls the service answers (scripted_ws_peer.py)
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("sign-in") << "" << QStringList{"Login OnError"};
        QTest::newRow("join") << "login,searchGroups"
                              << QStringList{"Login success", "SearchGroup success", "JoinGroup OnError"};
    }
    void unansweredStepFailsAsAnyFailedStep()
    {
        QFETCH(QString, answered);
        QFETCH(QStringList, steps);
        constexpr int kBoundMs = 1000;        // the loopback's shortened answer bound
        constexpr int kWaitMs = 5 * kBoundMs; // the failure must have come by then
        ScriptedWsPeer peer;
        // The peer answers only the listed calls, so any other step waits until the loopback's
        // bound runs out.
        QVERIFY(peer.start({"mute", answered}));
        ImLoopback sdk(peer.base());
        sdk.setAnswerTimeout(kBoundMs);
        // The loopback becomes the instance the manager calls; SetInstance returns the one it
        // replaced, which the guard puts back.
        V2TIMManager* fake = V2TIMManager::SetInstance(&sdk);
        // The guard runs on every exit, a failed QCOMPARE included, so later tests never call a
        // shut-down loopback.
        const auto restore = qScopeGuard([fake, &sdk] {
            sdk.shutdown();
            V2TIMManager::SetInstance(fake);
        });

        startRoom(7, credentials("room_7"));
        const QStringList stepLines{"Login success",       "Login OnError",        "SearchGroup success",
                                    "SearchGroup OnError", "CreateGroup success;", "CreateGroup OnError;",
                                    "JoinGroup success",   "JoinGroup OnError"};
        // Keeps only step outcome lines; logged() takes the lock because the loopback logs from
        // its own thread.
        const auto stepsLogged = [&stepLines] {
            QStringList seen;
            for (const QString& line : logged())
                if (stepLines.contains(line))
                    seen << line;
            return seen;
        };
        QTRY_COMPARE_WITH_TIMEOUT(stepsLogged(), steps, kWaitMs);
        // A short wait and a second compare check that no step follows the failure.
        QTest::qWait(200);
        QCOMPARE(stepsLogged(), steps); // nothing after the failure
    }

    // Groups of rooms chosen before stay joined: their cards must not become rows of the room
    // chosen now, neither before its own reply nor after; a late reply of the old room is dropped.
    void onlyTheCurrentRoomsGroupPasses()
    {
        const QByteArray card = R"({"card_name":"c"})";
        startRoom(7, credentials("room_7"));
        m_sdk->deliver("room_7", {{2, card}});
        QCOMPARE(m_cards.size(), 1);

        // The same room id keeps the group already joined.
        im()->InitSdk("seven again", 7); // a reconnection keeps the group
        QCOMPARE(QString::fromStdString(im()->groupId()), QStringLiteral("room_7"));
        // Another room clears the group at once, before its reply, so cards of the old group stop
        // passing.
        im()->InitSdk("eight", 8);
        QVERIFY(im()->groupId().empty());
        m_sdk->deliver("room_7", {{2, card}});
        QCOMPARE(m_cards.size(), 1);

        m_sdk->clearCalls();
        // startRoom took the first request out, so index 0 is the "seven again" start and index 1
        // the start of room 8.
        m_requests.at(0).ok(credentials("room_7")); // the reconnection's reply, now stale
        QVERIFY(im()->groupId().empty());
        QVERIFY(m_sdk->calls().isEmpty());

        m_requests.at(1).ok(credentials("room_8"));
        QCOMPARE(QString::fromStdString(im()->groupId()), QStringLiteral("room_8"));
        m_sdk->deliver("room_7", {{2, card}});
        // An empty group id matches no room either.
        m_sdk->deliver("", {{2, card}});
        QCOMPARE(m_cards.size(), 1);
        m_sdk->deliver("room_8", {{2, card}});
        QCOMPARE(m_cards.size(), 2);
    }
};

// Uses QCoreApplication; the event loop still runs for the QTRY waits and the loopback's answers.
QTEST_GUILESS_MAIN(tst_ImSDKManager)
#include "tst_ImSDKManager.moc"
