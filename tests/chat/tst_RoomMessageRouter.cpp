// test-label: unit
#include "support/HeldRequest.h"
#include "support/LogCapture.h"

#include "chat/ChatWebSocketClient.h"
#include "chat/ImSDKManager.h"
#include "chat/RoomMessageRouter.h"
#include "chat/RoomProtocol.h"
#include "core/LoginInfo.h"
#include "core/ServiceConstants.h"

#include <QJsonDocument>
#include <QThread>
#include <QtTest>

namespace {
// The host's own id: initTestCase gives it to the login, and a say frame carrying this id (as the
// number 321 or the text "321") is taken for the host's own message, while 322 or no id is not.
constexpr int kHost = 321;

// Only turns a UTF-8 literal into the QString that feed takes, so frames can be written as raw
// JSON literals.
QString frame(const char* json) { return QString::fromUtf8(json); }

// Records what the router hands to the window, one line per call.
struct Window {
    // One line per hook call, in call order; tests compare the whole list, so both order and count
    // matter. A bool goes through arg's integer overload, so it shows as 1 or 0, e.g. "row a1 1"
    // or "pin m1 0".
    QStringList calls;
    // The whole records given to addItemChatRecord, so tests can check their fields and not just
    // their ids.
    QList<ItemChatRecord> rows;
    // Read back by the router through pinnedMessageId. It is emptied when a pin is turned off,
    // which is why a delete of the pinned row logs "pin  0" with two spaces: the record's id is
    // empty.
    QString pinnedId;
    // Returned by chatListExists; in the presence rows, false makes both enter and leave notices
    // go unshown.
    bool chatList = true;
    // Returned by currentSideTab; with 2, a viewer's enter notice goes unshown and the host's own
    // login reloads the online tab instead.
    int sideTab = 0;
    // Returned by selectedOnlineTab; when it is not 0, an up-or-down frame leaves no call at all,
    // not even a count.
    int onlineTab = 0;
    // Ids that hasCoHostRow reports as present; coHostMessages sets it to {57} for every row.
    QList<qint64> coHostRows;

    // Puts a recording lambda into every hook the tests read. It must run on each new router,
    // because init builds a fresh one each time. The lambdas capture this Window, which is the
    // test object's member, so resetting it by assignment keeps them pointing at the live
    // recorder.
    void wire(RoomMessageRouter& r)
    {
        // A reference, so each assignment below lands in the router's own hooks and not in a copy.
        auto& h = r.hooks;
        h.addItemChatRecord = [this](ItemChatRecord& rec, bool wss) {
            rows.append(rec);
            calls << QStringLiteral("row %1 %2").arg(rec.id).arg(wss);
        };
        h.setPinnedMessage = [this](const ItemChatRecord& rec, bool on) {
            pinnedId = on ? rec.id : QString();
            calls << QStringLiteral("pin %1 %2").arg(rec.id).arg(on);
        };
        h.pinnedMessageId = [this] { return pinnedId; };
        h.setMuteAllState = [this](bool on) { calls << QStringLiteral("mute %1").arg(on); };
        // The seq is -1 for rows that are not pending own messages; for an own message it is the
        // local seq it was registered with, as in deleteOfOwnMessageFindsItsRow.
        h.removeChatRow = [this](const QString& id, int seq) { calls << QStringLiteral("delete %1 %2").arg(id).arg(seq); };
        h.chatListExists = [this] { return chatList; };
        h.currentSideTab = [this] { return sideTab; };
        h.addRemindMessage = [this](const QString& n, bool enter) { calls << QStringLiteral("notice %1 %2").arg(n).arg(enter); };
        h.selectedOnlineTab = [this] { return onlineTab; };
        // Logs the count next to the size of the "data" array, so two clients with online_num 2
        // log "online 2 2".
        h.onlineList = [this](int n, const QJsonObject& m) {
            calls << QStringLiteral("online %1 %2").arg(n).arg(m.value("data").toArray().size());
        };
        h.onlineCountChanged = [this](int n) { calls << QStringLiteral("count %1").arg(n); };
        h.onlineUserUp = [this](const QJsonObject& c) { calls << "up " + c.value("client_id").toString(); };
        h.onlineUserDown = [this](const QJsonObject& c) { calls << "down " + c.value("client_id").toString(); };
        h.reloadOnlineTab = [this] { calls << "reload"; };
        h.handleTrtcOnline = [this](QJsonObject& m) { calls << "trtc online " + m.value("type").toString(); };
        h.handleRTrtcLogin = [this](QJsonObject& m) { calls << QStringLiteral("r_trtc_login %1").arg(m.value("code").toInt()); };
        h.handleTrtcLogin = [this](qint64 id) { calls << QStringLiteral("cohost joined %1").arg(id); };
        // An id missing from the frame arrives as -1, as the "remove without id" row expects.
        h.handleTrtcRemove_1 = [this](qint64 id, bool erase) { calls << QStringLiteral("cohost removed %1 %2").arg(id).arg(erase); };
        h.handleTrtcApply = [this](qint64 id, const QString& n, const QString& p, const QString& t) {
            calls << QStringLiteral("apply %1 %2 %3 %4").arg(id).arg(n, p, t);
        };
        h.hasCoHostRow = [this](qint64 id) { return coHostRows.contains(id); };
        h.showFailureStatus = [this](const QString& t) { calls << "toast " + t; };
    }
};

using Request = HeldRequest;
} // namespace

// Every slot gets a new router from init and loses it in cleanup, along with the shared chat
// socket client. Only the login and the IM manager set up in initTestCase carry over from one slot
// to the next.
class tst_RoomMessageRouter : public QObject
{
    Q_OBJECT

    LoginInfo m_login;
    // Owned here. A slot that deletes it early sets it to null, so the delete in cleanup does
    // nothing.
    RoomMessageRouter* m_router = nullptr;
    Window m_win;
    // Frames the router sends on its channel, recorded through the third transport function.
    QStringList m_sent;
    // HTTP requests are held rather than made. A test answers one later by calling its ok or fail,
    // in any order it likes, which is how stale replies are staged.
    QList<Request> m_requests;
    // Bodies of the IM group's requests. init does not clear this list, so a slot that counts them
    // clears it itself.
    QStringList m_imRequests;

    // Hands text to the router as if it had come in on the room's socket.
    void feed(const QString& f) { m_router->onWsTextMessage(f); }

private slots:
    void initTestCase()
    {
        // Any address the router falls back to stays on this machine.
        solvek::setServiceOverride(QStringLiteral("http://127.0.0.1:9"));
        m_login.wechat_user_space_id = kHost;
        // This token and room 77 make up the login message expected in channelAddress.
        m_login.token = "jwt";
        // The uid shows up in the IM request body, {"uid":55,...}.
        m_login.uid = 55;
        // The IM group's credential requests are only recorded here.
        ImSDKManager::getInstance()->setLoginInfo(&m_login);
        // Only the body is kept and neither callback is ever called, so IM requests stay
        // unanswered for the whole run.
        ImSDKManager::getInstance()->setTransport(
            [this](const QString&, const QString& body, RoomMessageRouter::JsonFn, RoomMessageRouter::ErrorFn) {
                m_imRequests << body;
            });
    }
    void init()
    {
        m_router = new RoomMessageRouter;
        // Clears the calls, rows and switches left by the last slot before the new router is
        // wired.
        m_win = Window();
        m_win.wire(*m_router);
        m_sent.clear();
        m_requests.clear();
        m_router->setLoginInfo(&m_login);
        // Room 77 with a last argument of 0: connectionLogsInStartsImAndAsksForCoHostToken shows
        // that with 0, a connection asks for no co-host token.
        m_router->setRoom(77, QStringLiteral("Room"), 0);
        // In order: a GET transport (url only), a POST transport (url and body), and the channel's
        // send.
        m_router->setTransport(
            [this](const QString& url, RoomMessageRouter::JsonFn ok, RoomMessageRouter::ErrorFn fail) {
                // GET requests are stored with an empty body, so the same list holds both kinds.
                m_requests.append({url, QString(), ok, fail});
            },
            [this](const QString& url, const QString& body, RoomMessageRouter::JsonFn ok,
                   RoomMessageRouter::ErrorFn fail) { m_requests.append({url, body, ok, fail}); },
            [this](const QString& m) { m_sent << m; });
    }
    void cleanup()
    {
        delete m_router;
        m_router = nullptr;
        // Drops the shared socket client so the next slot's getChatWsClient starts with no server
        // address; staleAddressRepliesAreDropped relies on this.
        destroyChatWsClient();
    }

    void pingIsAnswered()
    {
        // Exactly one pong is expected and nothing else, so the ping must not reach any window
        // hook.
        feed(frame(R"({"type":"ping"})"));
        QCOMPARE(m_sent, QStringList{R"({"type":"pong"})"});
    }

    void framesThatMatchNothing_data()
    {
        QTest::addColumn<QString>("f");
        // None of these is a JSON object with a known text type: a top-level array, no type, a
        // type that differs only in case, a numeric type, a missing closing brace, and r_to_buy, a
        // type that is expected to do nothing.
        QTest::newRow("array") << R"([{"type":"ping"}])";
        QTest::newRow("empty object") << "{}";
        QTest::newRow("unknown type") << R"({"type":"PING"})";
        QTest::newRow("type not text") << R"({"type":1})";
        QTest::newRow("not json") << R"({"type":"ping")";
        QTest::newRow("r_to_buy") << R"({"type":"r_to_buy"})";
    }
    void framesThatMatchNothing()
    {
        QFETCH(QString, f);
        // Nothing may be sent and no hook may be called for any of these frames.
        feed(f);
        QVERIFY(m_sent.isEmpty());
        QVERIFY(m_win.calls.isEmpty());
    }

    void viewerSayBecomesARecord()
    {
        // A viewer's say frame becomes one row, flagged as coming over the socket (1).
        feed(frame(R"({"type":"say","insert_id":"a1","wechat_user_space_id":5,"msg_type":"speak","content":{"content":"hi"}})"));
        QCOMPARE(m_win.calls, QStringList{"row a1 1"});
        QCOMPARE(m_win.rows.at(0).content.content, QStringLiteral("hi"));
        // The queue is already empty once feed returns, so rows are drained within the same call.
        QVERIFY(m_router->incomingQueue().isEmpty());
    }

    // The echo of a pending own message only records the server id; anything else is a record.
    void ownEcho_data()
    {
        QTest::addColumn<QString>("pendingKey");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<bool>("completes");
        // The pending key holds "%2", and the echo must match it character for character.
        QTest::newRow("text, id as number") << "hi %2"
            << R"({"type":"say","insert_id":"s9","wechat_user_space_id":321,"content":{"content":"hi %2"}})" << true;
        QTest::newRow("text, id as string") << "hi"
            << R"({"type":"say","insert_id":"s9","wechat_user_space_id":"321","content":{"content":"hi"}})" << true;
        // For a picture the pending key is the img_src; the text "x" differs and the echo still
        // completes.
        QTest::newRow("picture key") << "http://p/a.png"
            << R"({"type":"say","insert_id":"s9","wechat_user_space_id":321,"content":{"img_src":"http://p/a.png","content":"x"}})" << true;
        QTest::newRow("no matching text") << "hi"
            << R"({"type":"say","insert_id":"s9","wechat_user_space_id":321,"content":{"content":"other"}})" << false;
        // Same text but id 322, not the host: this is a viewer's message and is shown.
        QTest::newRow("other sender, same text") << "hi"
            << R"({"type":"say","insert_id":"s9","wechat_user_space_id":322,"content":{"content":"hi"}})" << false;
        QTest::newRow("sender missing") << "hi"
            << R"({"type":"say","insert_id":"s9","content":{"content":"hi"}})" << false;
    }
    void ownEcho()
    {
        QFETCH(QString, pendingKey);
        QFETCH(QString, echo);
        QFETCH(bool, completes);
        // The local seq under which the pending message is registered and its server id is later
        // looked up.
        const int seq = m_router->takeNextLocalSeq();
        m_router->addPendingOwnMessage(pendingKey, seq);
        feed(echo);
        // A completed echo shows no row and records server id s9 against the seq; any other echo
        // is shown, and the seq keeps an empty server id.
        QCOMPARE(m_win.rows.isEmpty(), completes);
        QCOMPARE(m_router->ownMessageServerId(seq), completes ? QStringLiteral("s9") : QString());
        // a second echo of the same text finds nothing pending and is shown
        if (completes) {
            // The pending entry was used by the first echo, so the same frame again is shown as
            // one row.
            feed(echo);
            QCOMPARE(m_win.rows.size(), 1);
        }
    }

    // An own message that went out waits for its echo only so long, and not past the end of its
    // connection; one given up is settled by a late echo all the same, never shown twice.
    void ownMessagesWithoutEchoAreGivenUp()
    {
        QList<int> failed;
        // Collects each count the hook reports, so both how often it fires and how many messages
        // each time can be checked.
        m_router->hooks.ownMessagesFailed = [&failed](int n) { failed << n; };
        m_router->setEchoTimeout(50);
        m_router->addPendingOwnMessage("sent", 1);
        // Only a message marked as sent starts its 50 ms bound; message 2 is never marked.
        m_router->ownMessageSent(1);
        m_router->addPendingOwnMessage("still checking", 2); // not sent yet: no bound runs
        QTRY_COMPARE(failed, QList<int>{1});
        QVERIFY(m_router->ownMessages().isGivenUp(1));
        QVERIFY(!m_router->ownMessages().isGivenUp(2));
        QVERIFY(m_router->ownMessages().isPending("still checking"));
        // Waits twice the bound to check that the failure is not reported a second time.
        QTest::qWait(100);
        QCOMPARE(failed, QList<int>{1}); // told once
        // A late echo for message 1, which was given up: it is still settled, no row is shown, the
        // server id s5 is kept, and the message stops counting as given up.
        feed(QStringLiteral(R"({"type":"say","insert_id":"s5","wechat_user_space_id":%1,"content":{"content":"sent"}})").arg(kHost));
        QVERIFY(m_win.rows.isEmpty());
        QCOMPARE(m_router->ownMessageServerId(1), QStringLiteral("s5"));
        QVERIFY(!m_router->ownMessages().isGivenUp(1));

        // The connection it went out on ends: given up at once, whatever the bound.
        m_router->setEchoTimeout(60000);
        m_router->addPendingOwnMessage("on the wire", 3);
        m_router->ownMessageSent(3);
        // Closing the channel gives up at once every message sent on it, so the hook reports one
        // more message.
        m_router->closeRoomChannel();
        QCOMPARE(failed, (QList<int>{1, 1}));
        QVERIFY(m_router->ownMessages().isGivenUp(3));
        // A new connection reports nothing: message 2 was never sent and message 3 was already
        // given up.
        m_router->initWss(QStringLiteral("ws://127.0.0.1:9/ws"));
        QCOMPARE(failed, (QList<int>{1, 1})); // nothing was out any more
    }

    void queueRefusesDuplicateIds()
    {
        // Refuses an insert_id that is already waiting in the queue; drain hands the records over
        // in the order they were queued.
        ChatRecordQueue q;
        QVERIFY(q.enqueue(ItemChatRecord(QJsonObject{{"insert_id", "a"}})));
        // A different msg_type does not help: the repeat is judged by insert_id alone.
        QVERIFY(!q.enqueue(ItemChatRecord(QJsonObject{{"insert_id", "a"}, {"msg_type", "speak"}})));
        QVERIFY(q.enqueue(ItemChatRecord(QJsonObject{{"insert_id", "b"}})));
        QStringList order;
        q.drain([&](ItemChatRecord& r) { order << r.id; });
        QCOMPARE(order, (QStringList{"a", "b"}));
        // Once drained, the same id is accepted again, so only records still waiting are
        // deduplicated.
        QVERIFY(q.enqueue(ItemChatRecord(QJsonObject{{"insert_id", "a"}})));
    }

    // A frame handled while another is being shown is queued behind it, not lost or doubled.
    void nestedFrameDuringDrain()
    {
        bool nested = false;
        auto add = m_router->hooks.addItemChatRecord;
        // Captures the original hook by value so the wrapper does not call itself. The flag stops
        // the nested rows from feeding again.
        m_router->hooks.addItemChatRecord = [&, add](ItemChatRecord& r, bool wss) {
            add(r, wss);
            if (!nested) {
                nested = true;
                feed(frame(R"({"type":"say","insert_id":"b","msg_type":"speak"})"));
                feed(frame(R"({"type":"say","insert_id":"b","msg_type":"speak"})"));
            }
        };
        feed(frame(R"({"type":"say","insert_id":"a","msg_type":"speak"})"));
        // a is recorded before either b, and each of the two b frames gives its own row.
        QCOMPARE(m_win.calls, (QStringList{"row a 1", "row b 1", "row b 1"}));
    }

    void pinsMuteAndDeletes_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("calls");
        // An is_top of text "1" pins; the number 1 on the next row unpins, so only the text counts
        // as on.
        QTest::newRow("pin with text 1") << QStringList{R"({"type":"top","msg_id":"m1","is_top":"1"})"}
                                         << QStringList{"pin m1 1"};
        QTest::newRow("number 1 unpins") << QStringList{R"({"type":"top","msg_id":"m1","is_top":1})"}
                                         << QStringList{"pin m1 0"};
        // The same holds for muting: only the text "1" turns it on.
        QTest::newRow("mute text 1") << QStringList{R"({"type":"shut_up_all","is_shut_up_all":"1"})"}
                                     << QStringList{"mute 1"};
        QTest::newRow("mute number 1 is off") << QStringList{R"({"type":"shut_up_all","is_shut_up_all":1})"}
                                              << QStringList{"mute 0"};
        // Deleting the pinned row removes it with seq -1 and then turns the pin off with an empty
        // record.
        QTest::newRow("delete clears the pin")
            << QStringList{R"({"type":"top","msg_id":"m1","is_top":"1"})", R"({"type":"row_delete","row_id":"m1"})"}
            << QStringList{"pin m1 1", "delete m1 -1", "pin  0"};
        QTest::newRow("delete of another row keeps the pin")
            << QStringList{R"({"type":"top","msg_id":"m1","is_top":"1"})", R"({"type":"row_delete","row_id":"m2"})"}
            << QStringList{"pin m1 1", "delete m2 -1"};
    }
    void pinsMuteAndDeletes()
    {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, calls);
        for (const QString& f : frames)
            feed(f);
        QCOMPARE(m_win.calls, calls);
    }

    // A delete that names the server id of an own message reaches removeChatRow with that
    // message's local seq, not -1.
    void deleteOfOwnMessageFindsItsRow()
    {
        const int seq = m_router->takeNextLocalSeq();
        m_router->addPendingOwnMessage("mine", seq);
        feed(frame(R"({"type":"say","insert_id":"s5","wechat_user_space_id":321,"content":{"content":"mine"}})"));
        feed(frame(R"({"type":"row_delete","row_id":"s5"})"));
        QCOMPARE(m_win.calls, QStringList{QStringLiteral("delete s5 %1").arg(seq)});
    }

    void presence_data()
    {
        QTest::addColumn<int>("sideTab");
        QTest::addColumn<bool>("chatList");
        QTest::addColumn<QString>("f");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("sent");
        // What every logout is expected to send, whether or not a notice is shown.
        const QString trtcOnline = R"({"type":"get_trtc_online_list"})";
        // An enter switch of text "1" and one of number 1 both show the notice.
        QTest::newRow("enter on chat tab") << 0 << true << R"({"type":"login","client_name":"Ann","enter_msg_switch":"1","wechat_user_space_id":5})"
                                           << QStringList{"notice Ann 1"} << QStringList{};
        QTest::newRow("enter switch number") << 0 << true << R"({"type":"login","client_name":"Ann","enter_msg_switch":1})"
                                             << QStringList{"notice Ann 1"} << QStringList{};
        QTest::newRow("enter switched off") << 0 << true << R"({"type":"login","client_name":"Ann","enter_msg_switch":"0"})"
                                            << QStringList{} << QStringList{};
        QTest::newRow("enter without chat list") << 0 << false << R"({"type":"login","client_name":"Ann","enter_msg_switch":"1"})"
                                                 << QStringList{} << QStringList{};
        QTest::newRow("viewer enters while online tab shown") << 2 << true
            << R"({"type":"login","client_name":"Ann","enter_msg_switch":"1","wechat_user_space_id":5})"
            << QStringList{} << QStringList{};
        // The host's own login, with its id given as text, reloads the online tab on tab 2 and
        // shows no notice.
        QTest::newRow("host's own login reloads online tab") << 2 << true
            << R"({"type":"login","client_name":"Me","enter_msg_switch":"1","wechat_user_space_id":"321"})"
            << QStringList{"reload"} << QStringList{};
        // A leave notice shows on any tab, unlike an enter notice, and the online-list request
        // goes out either way.
        QTest::newRow("leave on any tab") << 2 << true << R"({"type":"logout","from_client_name":"Bo","leave_room_reminder":"1"})"
                                          << QStringList{"notice Bo 0"} << QStringList{trtcOnline};
        // A leave_room_reminder of number 0 shows no notice.
        QTest::newRow("leave switched off") << 0 << true << R"({"type":"logout","from_client_name":"Bo","leave_room_reminder":0})"
                                            << QStringList{} << QStringList{trtcOnline};
        QTest::newRow("leave without chat list") << 0 << false << R"({"type":"logout","from_client_name":"Bo","leave_room_reminder":"1"})"
                                                 << QStringList{} << QStringList{trtcOnline};
    }
    void presence()
    {
        QFETCH(int, sideTab);
        QFETCH(bool, chatList);
        QFETCH(QString, f);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, sent);
        m_win.sideTab = sideTab;
        m_win.chatList = chatList;
        feed(f);
        QCOMPARE(m_win.calls, calls);
        QCOMPARE(m_sent, sent);
    }

    void onlineUsers()
    {
        // Down events are delayed by 30 ms, while counts and up events are passed on at once.
        m_router->setOnlineDownDelay(30);
        feed(frame(R"({"type":"get_online_list","online_num":2,"data":[{"client_id":"c1"},{"client_id":"c2"}]})"));
        feed(frame(R"({"type":"upordown_single","online_num":3,"type_info":"up","client_info":{"client_id":"c3"}})"));
        feed(frame(R"({"type":"upordown_single","online_num":2,"type_info":"down","client_info":{"client_id":"c3"}})"));
        // Straight after the three frames: the list, both count changes and the up event, but not
        // yet the down event.
        QCOMPARE(m_win.calls, (QStringList{"online 2 2", "count 3", "up c3", "count 2"}));
        // The delayed down event arrives later as the fifth call; this waits up to five seconds
        // for it.
        QTRY_COMPARE_WITH_TIMEOUT(m_win.calls.size(), 5, 5000);
        QCOMPARE(m_win.calls.last(), QStringLiteral("down c3"));
        // another online tab is selected: not even the count changes
        m_win.calls.clear();
        m_win.onlineTab = 1;
        feed(frame(R"({"type":"upordown_single","online_num":9,"type_info":"up","client_info":{"client_id":"c9"}})"));
        QVERIFY(m_win.calls.isEmpty());
    }

    void coHostMessages_data()
    {
        QTest::addColumn<QString>("f");
        QTest::addColumn<QStringList>("calls");
        // Each frame goes to exactly the hook its type names, or to none.
        QTest::newRow("online list") << R"({"type":"get_trtc_online_list","data":[]})" << QStringList{"trtc online get_trtc_online_list"};
        QTest::newRow("r_trtc_login") << R"({"type":"r_trtc_login","code":400,"err_msg":"x"})" << QStringList{"r_trtc_login 400"};
        // A second_broad sign-in joins with its id taken from the text "55"; main_broad and a
        // non-object data are ignored.
        QTest::newRow("second_broad joins") << R"({"type":"trtc_login","data":{"trtc_identity":"second_broad","wechat_user_space_id":"55"}})"
                                            << QStringList{"cohost joined 55"};
        QTest::newRow("main_broad ignored") << R"({"type":"trtc_login","data":{"trtc_identity":"main_broad","wechat_user_space_id":55}})"
                                            << QStringList{};
        QTest::newRow("trtc_login data not object") << R"({"type":"trtc_login","data":"x"})" << QStringList{};
        QTest::newRow("remove") << R"({"type":"trtc_remove","wechat_user_space_id":55})" << QStringList{"cohost removed 55 1"};
        QTest::newRow("remove without id") << R"({"type":"trtc_remove"})" << QStringList{"cohost removed -1 1"};
        QTest::newRow("apply") << R"({"type":"trtc_apply","data":{"wechat_user_space_id":56,"name":"N","photo":"P","trtc_tag":"second_broad"}})"
                               << QStringList{"apply 56 N P second_broad"};
        QTest::newRow("apply data missing") << R"({"type":"trtc_apply"})" << QStringList{};
        // A refusal carries the number 0 as its code: err_msg is shown as a toast, and the co-host
        // row is removed only when one exists for the err_data id.
        QTest::newRow("agree refused, row exists") << R"({"type":"r_trtc_agree","code":0,"err_msg":"busy","err_data":{"wechat_user_space_id":"57"}})"
                                                   << QStringList{"toast busy", "cohost removed 57 1"};
        QTest::newRow("agree refused, no row") << R"({"type":"r_trtc_agree","code":0,"err_msg":"busy","err_data":{"wechat_user_space_id":58}})"
                                               << QStringList{"toast busy"};
        QTest::newRow("agree refused, err_data not object") << R"({"type":"r_trtc_agree","code":0,"err_msg":"busy","err_data":[57]})"
                                                            << QStringList{"toast busy"};
        // A code given as text "0", or a code of 1, leaves no call at all.
        QTest::newRow("code as text ignored") << R"({"type":"r_trtc_agree","code":"0","err_msg":"busy","err_data":{"wechat_user_space_id":57}})"
                                              << QStringList{};
        QTest::newRow("code 1 ignored") << R"({"type":"r_trtc_agree","code":1,"err_data":{"wechat_user_space_id":57}})" << QStringList{};
    }
    void coHostMessages()
    {
        QFETCH(QString, f);
        QFETCH(QStringList, calls);
        m_win.coHostRows = {57};
        feed(f);
        QCOMPARE(m_win.calls, calls);
    }

    // Frames from the room are logged as masked as those sent to it: a service may hand a token
    // in one (a co-host sign-in answer), and so may a card of the IM group.
    void incomingFramesAreLoggedMasked_data()
    {
        // "room" feeds the frame through the socket path; "im" through the IM card handler.
        QTest::addColumn<QString>("road"); // "room" or "im"
        QTest::addColumn<QString>("f");
        QTest::addColumn<QStringList>("secrets");
        // Each row lists values that must not appear in any captured log line.
        QTest::newRow("co-host sign-in answer")
            << "room"
            << R"({"type":"r_trtc_login","code":200,"data":{"token":"CoHostTok-81f2e","user_sig":"eJyrUsrTLUsG"}})"
            << QStringList{"CoHostTok-81f2e", "eJyrUsrTLUsG"};
        QTest::newRow("login echo") << "room"
                                    << R"({"type":"login","client_id":"c1","jwt_token":"eyJhbGciOiJI"})"
                                    << QStringList{"eyJhbGciOiJI"};
        QTest::newRow("IM card") << "im"
                                 << R"({"insert_id":"im9","msg_type":"speak","sign":"9b1c3f77aa"})"
                                 << QStringList{"9b1c3f77aa"};
    }
    void incomingFramesAreLoggedMasked()
    {
        QFETCH(QString, road);
        QFETCH(QString, f);
        QFETCH(QStringList, secrets);
        // Captures log output for as long as this object lives.
        LogCapture log;
        if (road == "room")
            feed(f);
        else
            m_router->handleImSDKNewMessage(f.toUtf8());
        // On failure, prints the log lines that leaked the value.
        for (const QString& secret : secrets)
            QVERIFY2(log.linesWith(secret).isEmpty(), qPrintable(log.linesWith(secret).join('\n')));
        // Still logged, only masked.
        QVERIFY2(!log.linesWith(road == "room" ? "Received message:" : "handleImSDKNewMessage:").isEmpty(),
                 qPrintable(log.text()));
    }

    void unwiredHooksAreSkipped()
    {
        // Every hook is emptied. Each frame below must still be handled without one, and a missing
        // hook must simply be skipped.
        m_router->hooks = RoomMessageRouter::Hooks();
        for (const char* f : {R"({"type":"say","insert_id":"a"})", R"({"type":"top","is_top":"1"})",
                              R"({"type":"row_delete","row_id":""})", R"({"type":"login"})", R"({"type":"logout"})",
                              R"({"type":"upordown_single","type_info":"up"})", R"({"type":"r_trtc_agree","code":0,"err_data":{}})",
                              R"({"type":"trtc_apply","data":{}})", R"({"type":"get_online_list"})"})
            feed(frame(f));
        // Only the logout's online-list request goes out, because it goes through the transport
        // and not through a hook.
        QCOMPARE(m_sent, QStringList{R"({"type":"get_trtc_online_list"})"});
    }

    // The channel address: the account configuration's "live_wss", or the built-in default.
    void channelAddress_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expected");
        // The fallback address expected in this test's setup.
        const QString def = QStringLiteral("ws://127.0.0.1:9");
        QTest::newRow("given") << QJsonObject{{"data", QJsonObject{{"live_wss", "ws://127.0.0.1:9/ws/x"}}}} << false
                               << "ws://127.0.0.1:9/ws/x";
        QTest::newRow("empty") << QJsonObject{{"data", QJsonObject{{"live_wss", ""}}}} << false << def;
        QTest::newRow("not text") << QJsonObject{{"data", QJsonObject{{"live_wss", 5}}}} << false << def;
        QTest::newRow("no data") << QJsonObject{{"code", 200}} << false << def;
        QTest::newRow("request fails") << QJsonObject() << true << def;
    }
    void channelAddress()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, fails);
        QFETCH(QString, expected);
        // Exactly one GET to the account configuration goes out, and its answer alone decides the
        // channel address.
        m_router->connWss();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.at(0).url, QString(API_GET_ACCOUNT_CONFIG));
        if (fails)
            m_requests.at(0).fail("boom");
        else
            m_requests.at(0).ok(reply);
        QCOMPARE(getChatWsClient()->serverUrl().toString(), expected);
        // Whichever way the address is found, the login message is built from room 77 and the
        // login token.
        QCOMPARE(m_router->loginMessage(), RoomProtocol::loginMessage(77, "jwt"));
    }

    // A lookup overtaken by a newer one, or by a custom push address, opens nothing.
    void staleAddressRepliesAreDropped()
    {
        m_router->connWss();
        // The channel is closed before the lookup is answered, so the late answer must open
        // nothing.
        m_router->closeRoomChannel();
        m_requests.at(0).ok(QJsonObject{{"data", QJsonObject{{"live_wss", "ws://127.0.0.1:9/a"}}}});
        ChatWebSocketClient* fresh = getChatWsClient();
        QVERIFY(fresh->serverUrl().isEmpty());
        // Drops the client so the next lookup is checked on a fresh one.
        destroyChatWsClient();

        m_router->connWss();
        m_router->connWss();
        // m_requests was not cleared, so these are the second and third lookups. The newer is
        // answered first, and the older answer that follows must not replace its address.
        m_requests.at(2).ok(QJsonObject{{"data", QJsonObject{{"live_wss", "ws://127.0.0.1:9/new"}}}});
        m_requests.at(1).ok(QJsonObject{{"data", QJsonObject{{"live_wss", "ws://127.0.0.1:9/old"}}}});
        QCOMPARE(getChatWsClient()->serverUrl().toString(), QStringLiteral("ws://127.0.0.1:9/new"));
    }

    void connectionLogsInStartsImAndAsksForCoHostToken()
    {
        // 4294967297 is 2^32 + 1, so cutting it to 32 bits leaves 1. The last argument 1 makes
        // this a co-host room.
        m_router->setRoom(4294967297LL, QStringLiteral("连麦房"), 1);
        m_router->initWss(QStringLiteral("ws://127.0.0.1:9"));
        const std::shared_ptr<ImSDKManager> im = ImSDKManager::getInstance();
        m_imRequests.clear();
        m_router->onWsConnected();
        // Two connections give two IM bodies, two login messages and two token requests.
        m_router->onWsConnected();
        // the IM group is started on every connection, with the room id cut to 32 bits
        const QString body = QStringLiteral("{\"uid\":55,\"roomId\":1}");
        QCOMPARE(m_imRequests, (QStringList{body, body}));
        QCOMPARE(im->roomId(), 1);
        QCOMPARE(QString::fromStdString(im->roomName()), QStringLiteral("连麦房"));
        const QString login = RoomProtocol::loginMessage(4294967297LL, "jwt");
        QCOMPARE(m_sent, (QStringList{login, login}));
        QCOMPARE(m_requests.size(), 2);
        QCOMPARE(m_requests.at(0).url, QString(API_GET_PUSHFLOW_WSTOKEN));
        // The token request carries the full 64-bit room id, not the cut one.
        QCOMPARE(m_requests.at(0).body, QStringLiteral("type=main_broad&room_id=4294967297"));

        QString prepared;
        // The hook is read when the answer arrives, so setting it after the requests went out
        // still works.
        m_router->hooks.trtcLoginPrepared = [&](const QString& m) { prepared = m; };
        // A numeric data is not a token: nothing is prepared.
        m_requests.at(0).ok(QJsonObject{{"data", 12}});
        QVERIFY(m_router->preparedTrtcLogin().isEmpty());
        m_requests.at(1).ok(QJsonObject{{"data", "tk"}});
        QCOMPARE(m_router->wsToken(), QStringLiteral("tk"));
        // The text token is stored, and a co-host login message is prepared with the full room id
        // and handed to the hook.
        QCOMPARE(m_router->preparedTrtcLogin(), RoomProtocol::trtcLoginMessage(4294967297LL, "tk"));
        QCOMPARE(prepared, m_router->preparedTrtcLogin());

        // outside a co-host room no token is asked for
        m_requests.clear();
        // Last argument 0: a connection in this room asks for no token.
        m_router->setRoom(78, QStringLiteral("Plain"), 0);
        m_router->onWsConnected();
        QVERIFY(m_requests.isEmpty());
    }

    // IM chat cards arrive on a thread of the SDK; the text is copied there and handled here.
    void imMessagesFromAnotherThread()
    {
        // A connection wires the IM listener; until then msgListener may be null.
        m_router->onWsConnected();
        SvV2TIMAdvancedMsgListener* listener = ImSDKManager::getInstance()->msgListener();
        QVERIFY(listener);
        // Emits from a thread of its own, then overwrites the buffer. The row still reads "hey",
        // so the text must be copied before emit returns. The junk frame must give no row.
        QThread* sdk = QThread::create([listener] {
            QByteArray card(R"({"card_name":"x","insert_id":"im1","msg_type":"speak","content":{"content":"hey"}})");
            emit listener->sigReceiveNewMessage(card.constData());
            card.fill('#'); // the SDK reuses its buffer at once
            QByteArray junk("not json");
            emit listener->sigReceiveNewMessage(junk.constData());
        });
        sdk->start();
        QVERIFY(sdk->wait(5000));
        delete sdk;
        // Delivery is queued to this thread, so this waits for events to run.
        QTRY_COMPARE(m_win.rows.size(), 1);
        QCOMPARE(m_win.rows.at(0).id, QStringLiteral("im1"));
        QCOMPARE(m_win.rows.at(0).content.content, QStringLiteral("hey"));
        // a second connection keeps the one wiring: one card, one row
        m_router->onWsConnected();
        emit listener->sigReceiveNewMessage(R"({"insert_id":"im2"})");
        QTRY_COMPARE(m_win.rows.size(), 2);
        // Runs any remaining events so that a second delivery, if wired twice, would show up as a
        // third row.
        QCoreApplication::processEvents();
        QCOMPARE(m_win.rows.size(), 2);

        // a router that goes takes its wiring with it; cards already handed over are not delivered
        emit listener->sigReceiveNewMessage(R"({"insert_id":"im3"})");
        delete m_router;
        m_router = nullptr;
        QCoreApplication::processEvents();
        QCOMPARE(m_win.rows.size(), 2);
    }

    void imTextUpToFirstZeroByte()
    {
        // sizeof minus one drops only the array's final zero. The zero before "garbage" stays in
        // the bytes, and the text is read only up to it, which gives row z.
        static const char text[] = "{\"insert_id\":\"z\"}\0garbage";
        m_router->handleImSDKNewMessage(QByteArray(text, sizeof(text) - 1));
        // A JSON array is not a card and gives no row.
        m_router->handleImSDKNewMessage(QByteArray("[1]"));
        QCOMPARE(m_win.calls, QStringList{"row z 1"});
    }
};

// Creates the application and runs every slot, each between init and cleanup.
QTEST_MAIN(tst_RoomMessageRouter)
#include "tst_RoomMessageRouter.moc"
