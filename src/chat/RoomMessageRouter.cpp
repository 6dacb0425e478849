/*
 * Runs a live room's chat channel. It asks the account config for the socket address, replaces the
 * websocket client, sends the room's login text on every connection, and dispatches each received
 * JSON frame to a handler chosen by its "type". Most handlers only forward to optional hooks.
 * Frames are dispatched in arrival order: a long one is parsed on the thread pool while later
 * frames queue behind it. The host's own messages are tracked until the server echoes them, and
 * are given up on timeout, disconnection, reconnection or close. Chat records from the socket and
 * from the IM SDK listener both pass through a queue that is drained at once into the
 * addItemChatRecord hook.
 */
#include "chat/RoomMessageRouter.h"

#include "chat/ChatWebSocketClient.h"
#include "chat/ImSDKManager.h"
#include "chat/RoomProtocol.h"
#include "core/FormBody.h"
#include "core/LoginInfo.h"
#include "core/NetUtils.h"
#include "core/ServiceConstants.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

using namespace RoomProtocol;

// ---- ChatRecordQueue ----------------------------------------------------------------------------

bool ChatRecordQueue::containsId(const QString& id) const
{
    // Linear scan of the waiting records; the queue stays short because every enqueue in this file
    // is followed by a drain.
    for (const ItemChatRecord& r : m_records)
        if (r.id == id)
            return true;
    return false;
}

bool ChatRecordQueue::enqueue(const ItemChatRecord& record)
{
    // A duplicate is refused only while the earlier record still waits; once drained, the same id
    // is accepted again.
    if (containsId(record.id))
        return false;
    m_records.append(record);
    return true;
}

void ChatRecordQueue::drain(const std::function<void(ItemChatRecord&)>& fn)
{
    while (!m_records.isEmpty()) {
        // Records leave in arrival order and are removed before fn runs, so a record that fn
        // enqueues is drained by this same loop.
        ItemChatRecord record = m_records.takeFirst();
        // With no fn the queue is still emptied and its records are discarded.
        if (fn)
            fn(record);
    }
}

// ---- ImCardRelay ----------------------------------------------------------------------------------

ImCardRelay* ImCardRelay::of(SvV2TIMAdvancedMsgListener* listener)
{
    // A listener has at most one relay, kept as its direct child, so repeated calls share one
    // relay and the relay dies with the listener.
    auto* relay = listener->findChild<ImCardRelay*>(QString(), Qt::FindDirectChildrenOnly);
    if (relay)
        return relay;
    relay = new ImCardRelay(listener);
    // The text lives only during the emission: copied right there, on the emitting thread.
    connect(
        listener, &SvV2TIMAdvancedMsgListener::sigReceiveNewMessage, relay,
        [relay](const char* msg) {
            // Null texts are dropped, and the bytes are copied while the pointer is still valid.
            if (msg)
                emit relay->cardCopied(QByteArray(msg));
        },
        Qt::DirectConnection);
    return relay;
}

// ---- RoomMessageRouter ----------------------------------------------------------------------------

RoomMessageRouter::RoomMessageRouter(QObject* parent) : QObject(parent)
{
    // Send times of own messages are read from this clock in milliseconds since construction.
    m_clock.start();
    m_get = apitransport::netGetJson();
    m_post = apitransport::netPostJson();
    // This default sender can be replaced through setTransport, as can the two request functions.
    m_send = [](const QString& message) { sendChatWsMessage(message); };
}

RoomMessageRouter::~RoomMessageRouter() = default;

void RoomMessageRouter::setTransport(GetJsonFn get, PostJsonFn post, SendFn send)
{
    // An empty function keeps the current one, so a caller may replace only one of the three.
    if (get)
        m_get = std::move(get);
    if (post)
        m_post = std::move(post);
    if (send)
        m_send = std::move(send);
}

void RoomMessageRouter::setRoom(qint64 roomId, const QString& roomName, int coHostMode)
{
    // These values are read when a connection is made and when it connects; a change takes effect
    // at the next connWss or initWss.
    m_roomId = roomId;
    m_roomName = roomName;
    m_coHostMode = coHostMode;
}

void RoomMessageRouter::send(const QString& message)
{
    if (m_send)
        m_send(message);
}

bool RoomMessageRouter::isHost(qint64 spaceId) const
{
    // Without login info nobody counts as host.
    return m_login && spaceId == qint64(m_login->wechat_user_space_id);
}

// ---- connection ----

void RoomMessageRouter::connWss()
{
    // Each call bumps the generation, and both callbacks drop a reply whose generation is no
    // longer current, so only the newest request opens a socket.
    const quint64 generation = ++m_connGeneration;
    QPointer<RoomMessageRouter> self(this);
    m_get(
        API_GET_ACCOUNT_CONFIG,
        [self, generation](const QJsonObject& reply) {
            if (!self || generation != self->m_connGeneration)
                return;
            // Uses data.live_wss; a missing or empty value falls back to the default address.
            QString url = readText(readObject(reply.value(QLatin1String("data"))), QStringLiteral("live_wss"));
            if (url.isEmpty())
                url = WSS_DEFAULT_URL;
            self->initWss(url);
        },
        [self, generation](const QString&) {
            if (!self || generation != self->m_connGeneration)
                return;
            // A failed config request still connects, to the default address.
            self->initWss(WSS_DEFAULT_URL);
        });
}

void RoomMessageRouter::initWss(const QString& ws_url)
{
    // No echo comes on a connection that is closed.
    giveUpOwnMessages();
    // Frames still waiting from the previous socket are discarded before the old client is
    // destroyed and the next one is connected.
    dropWaitingFrames();
    destroyChatWsClient();
    ChatWebSocketClient* client = getChatWsClient();
    client->connectToServer(QUrl(ws_url));

    // The login text uses the current room and token (an empty token without login info) and is
    // kept for onWsConnected.
    m_loginText = RoomProtocol::loginMessage(m_roomId, m_login ? m_login->token : QByteArray());
    qDebug() << "loginInfo:" << solvek::loggable(m_loginText.toUtf8());
    // Every connection of this client, reconnections included, sends the text made for its room.
    const QString loginText = m_loginText;
    // The text is captured by value, so a later setRoom does not change what this client's
    // reconnections send.
    connect(client, &ChatWebSocketClient::connected, this, [this, loginText] { handleConnected(loginText); });
    connect(client, &ChatWebSocketClient::textMessageReceived, this, &RoomMessageRouter::onWsTextMessage);
    // The server echoes a message to the connections in the room when it takes it; one that went
    // out on a connection now lost gets no echo on the next.
    connect(client, &ChatWebSocketClient::disconnected, this, [this] { giveUpOwnMessages(); });
}

void RoomMessageRouter::closeRoomChannel()
{
    // Bumping the generation makes a config reply still in flight be ignored, so a late reply
    // cannot reopen the channel.
    ++m_connGeneration;
    dropWaitingFrames();
    giveUpOwnMessages();
    destroyChatWsClient();
}

void RoomMessageRouter::onWsConnected() { handleConnected(m_loginText); }

void RoomMessageRouter::handleConnected(const QString& loginText)
{
    qDebug() << "Connected to server";
    const std::shared_ptr<ImSDKManager> im = ImSDKManager::getInstance();
    // Only the low 32 bits of the room id reach the SDK; for example 4294967297 becomes 1.
    im->InitSdk(m_roomName.toStdString(), int(qint32(m_roomId)));
    // The listener is connected once per router; queued delivery runs handleImSDKNewMessage on the
    // router's thread with the copied bytes.
    if (!m_imListener) {
        m_imListener = im->msgListener();
        if (m_imListener)
            connect(ImCardRelay::of(m_imListener.data()), &ImCardRelay::cardCopied, this,
                    &RoomMessageRouter::handleImSDKNewMessage, Qt::QueuedConnection);
    }
    send(loginText);
    // The co-host token is requested only in co-host mode 1.
    if (m_coHostMode == 1)
        getWsTokenAndTrtcLogin();
}

void RoomMessageRouter::getWsTokenAndTrtcLogin()
{
    // The room is captured so that the reply can be compared with the room current when it
    // arrives.
    const qint64 roomId = m_roomId;
    QPointer<RoomMessageRouter> self(this);
    m_post(
        API_GET_PUSHFLOW_WSTOKEN, solvek::FormBody().add("type", "main_broad").add("room_id", roomId).toString(),
        [self, roomId](const QJsonObject& reply) {
            // A token of the room chosen before is of no use in this one.
            if (!self || roomId != self->m_roomId)
                return;
            // When set, the hook replaces the default handling in onWsTokenReply.
            if (self->hooks.wsTokenReply)
                self->hooks.wsTokenReply(reply);
            else
                self->onWsTokenReply(reply);
        },
        [](const QString&) { qDebug() << "API_GET_PUSHFLOW_WSTOKEN error"; });
}

void RoomMessageRouter::onWsTokenReply(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    // A missing or non-string data field leaves the previous token and message unchanged.
    if (!data.isString())
        return;
    m_wsToken = data.toString();
    // The login message is only built here and handed to the hook; this method does not send it.
    m_trtcLoginMsg = RoomProtocol::trtcLoginMessage(m_roomId, m_wsToken);
    qDebug() << "API_GET_PUSHFLOW_WSTOKEN Data sucess";
    if (hooks.trtcLoginPrepared)
        hooks.trtcLoginPrepared(m_trtcLoginMsg);
}

// ---- own messages ----

void RoomMessageRouter::ownMessageSent(int localSeq)
{
    // When the timer fires, the cutoff is the clock minus the timeout, which reaches back to this
    // message's own send time. For example, a message sent at 1000 ms with a 5000 ms timeout gives
    // a cutoff of 1000 when the timer fires at 6000.
    m_own.markSent(localSeq, m_clock.elapsed());
    QTimer::singleShot(m_echoTimeout, Qt::PreciseTimer, this,
                       [this] { giveUpOwnMessages(m_clock.elapsed() - m_echoTimeout); });
}

void RoomMessageRouter::giveUpOwnMessages(qint64 sentByMs)
{
    // Only the given-up messages are reported; when there are none, nothing is logged and no hook
    // runs.
    const auto givenUp = m_own.giveUp(sentByMs);
    if (givenUp.isEmpty())
        return;
    qDebug() << "own messages without their echo given up:" << givenUp.size();
    if (hooks.ownMessagesFailed)
        hooks.ownMessagesFailed(givenUp.size());
}

int RoomMessageRouter::handleAdminSendMessageRecv(const QString& key, const QString& msgId)
{
    // A negative result means no pending own message matched the key, and the caller then treats
    // the frame as an ordinary message.
    const int seq = m_own.complete(key, msgId);
    if (seq < 0)
        return -1;
    // A message deleted locally before its echo arrived is deleted now, through the hook, under
    // its server id.
    if (m_own.takeDeleted(seq) && hooks.deleteEchoedOwnMessage)
        hooks.deleteEchoedOwnMessage(seq, msgId);
    return 0;
}

// ---- incoming records ----

void RoomMessageRouter::updateChatRecordList()
{
    // Each record is passed to the hook with the flag set to true.
    m_queue.drain([this](ItemChatRecord& record) {
        if (hooks.addItemChatRecord)
            hooks.addItemChatRecord(record, true);
    });
}

void RoomMessageRouter::handleImSDKNewMessage(const QByteArray& text)
{
    qDebug() << "handleImSDKNewMessage:" << solvek::loggable(text);
    // Only the bytes before the first NUL, if there is one, are parsed.
    const int end = text.indexOf('\0');
    const QJsonDocument doc = QJsonDocument::fromJson(end < 0 ? text : text.left(end));
    if (!doc.isObject())
        return;
    // A record whose id is already waiting is not added, but the drain still runs.
    if (m_queue.enqueue(ItemChatRecord(doc.object())))
        qDebug() << "add item";
    updateChatRecordList();
}

// ---- dispatcher ----

const QHash<QString, RoomMessageRouter::Handler>& RoomMessageRouter::routes()
{
    // Built once; a type missing from the table maps to nullptr in dispatch.
    static const QHash<QString, Handler> table{
        {QStringLiteral("ping"), &RoomMessageRouter::onPing},
        {QStringLiteral("say"), &RoomMessageRouter::onSay},
        {QStringLiteral("top"), &RoomMessageRouter::onTop},
        {QStringLiteral("shut_up_all"), &RoomMessageRouter::onShutUpAll},
        {QStringLiteral("row_delete"), &RoomMessageRouter::onRowDelete},
        {QStringLiteral("get_online_list"), &RoomMessageRouter::onGetOnlineList},
        {QStringLiteral("login"), &RoomMessageRouter::onLogin},
        {QStringLiteral("logout"), &RoomMessageRouter::onLogout},
        {QStringLiteral("upordown_single"), &RoomMessageRouter::onUpOrDownSingle},
        {QStringLiteral("r_to_buy"), &RoomMessageRouter::onIgnored},
        {QStringLiteral("get_trtc_online_list"), &RoomMessageRouter::onGetTrtcOnlineList},
        {QStringLiteral("r_trtc_login"), &RoomMessageRouter::onRTrtcLogin},
        {QStringLiteral("trtc_login"), &RoomMessageRouter::onTrtcLogin},
        {QStringLiteral("trtc_remove"), &RoomMessageRouter::onTrtcRemove},
        {QStringLiteral("trtc_apply"), &RoomMessageRouter::onTrtcApply},
        {QStringLiteral("r_trtc_agree"), &RoomMessageRouter::onRTrtcAgree},
    };
    return table;
}

// A received frame waiting its turn: parsed when its turn comes, or (a long one) on a worker.
struct RoomMessageRouter::Frame {
    QString text;
    // True only for frames longer than kWorkerFrameChars; other frames are parsed in
    // handleWaitingFrames.
    bool onWorker = false;
    // Written on the worker after ok and msg, and read on the router's thread, so seeing it true
    // also makes those two fields visible.
    std::atomic<bool> parsed{false};
    bool ok = false;
    QJsonObject msg;
};

void RoomMessageRouter::onWsTextMessage(const QString& message)
{
    // A frame is logged only when debug lines are kept (formatting it costs more than parsing it),
    // masked as sent frames are: a service may hand a token in one (a co-host sign-in answer).
    if (QLoggingCategory::defaultCategory()->isDebugEnabled())
        qDebug() << "Received message:" << solvek::loggable(message.toUtf8());
    // The inline path is taken only when nothing waits, so a short frame that arrives behind a
    // long one still keeps its place in the order.
    if (message.size() <= kWorkerFrameChars && m_frames.empty()) {
        QJsonObject msg;
        if (parseFrame(message, &msg))
            dispatch(msg);
        return;
    }
    auto frame = std::make_shared<Frame>();
    frame->text = message;
    m_frames.push_back(frame);
    // A short frame that must wait is parsed when its turn comes.
    if (message.size() <= kWorkerFrameChars)
        return;
    frame->onWorker = true;
    QPointer<RoomMessageRouter> self(this);
    QThreadPool::globalInstance()->start([frame, self] {
        frame->ok = parseFrame(frame->text, &frame->msg);
        // The text is freed once parsed, since only msg and ok are read afterwards.
        frame->text.clear();
        frame->parsed = true;
        // Back on the window's thread; a router gone (or a frame dropped) meanwhile is left alone.
        QMetaObject::invokeMethod(qApp, [frame, self] {
            // Only the frame at the head restarts the loop. A worker frame finishing behind an
            // unparsed head is handled when the head's own callback runs, and a frame removed by
            // dropWaitingFrames never matches.
            if (self && !self->m_frames.empty() && self->m_frames.front() == frame)
                self->handleWaitingFrames();
        }, Qt::QueuedConnection);
    });
}

void RoomMessageRouter::handleWaitingFrames()
{
    while (!m_frames.empty()) {
        const std::shared_ptr<Frame> frame = m_frames.front();
        // The loop stops at the first worker frame still being parsed; that frame's completion
        // callback resumes it.
        if (frame->onWorker && !frame->parsed)
            return;
        // The frame is popped before it is dispatched, so a handler that clears the queue does not
        // see it again.
        m_frames.pop_front();
        if (!frame->onWorker)
            frame->ok = parseFrame(frame->text, &frame->msg);
        if (frame->ok)
            dispatch(frame->msg);
    }
}

void RoomMessageRouter::dropWaitingFrames() { m_frames.clear(); }

void RoomMessageRouter::dispatch(QJsonObject& msg)
{
    // Frames with no type, or an unknown type, are ignored.
    const Handler handler = routes().value(readText(msg, QStringLiteral("type")), nullptr);
    if (!handler)
        return;
    // Every handler except onSay first triggers showHeldRows.
    if (handler != &RoomMessageRouter::onSay && hooks.showHeldRows)
        hooks.showHeldRows();
    (this->*handler)(msg);
}

// Each ping is answered with a pong.
void RoomMessageRouter::onPing(QJsonObject&) { send(RoomProtocol::pongMessage()); }

void RoomMessageRouter::onSay(QJsonObject& msg)
{
    // For the host's own messages the echo key is content.img_src when that field is present, and
    // otherwise content.content.
    if (isHost(readLenientId(msg.value(QLatin1String("wechat_user_space_id"))))) {
        const QJsonObject content = readObject(msg.value(QLatin1String("content")));
        const QString key = content.contains(QLatin1String("img_src")) ? readText(content, QStringLiteral("img_src"))
                                                                       : readText(content, QStringLiteral("content"));
        // The echo of a pending own message only completes the record already shown.
        if (handleAdminSendMessageRecv(key, readText(msg, QStringLiteral("insert_id"))) == 0)
            return;
    }
    // Messages from others, and host messages that match no pending own message, are queued and
    // shown at once.
    m_queue.enqueue(ItemChatRecord(msg));
    updateChatRecordList();
}

void RoomMessageRouter::onTop(QJsonObject& msg)
{
    const ItemChatRecord record(msg);
    if (hooks.setPinnedMessage)
        hooks.setPinnedMessage(record, readText(msg, QStringLiteral("is_top")) == QLatin1String("1"));
}

void RoomMessageRouter::onShutUpAll(QJsonObject& msg)
{
    if (hooks.setMuteAllState)
        hooks.setMuteAllState(readText(msg, QStringLiteral("is_shut_up_all")) == QLatin1String("1"));
}

void RoomMessageRouter::onRowDelete(QJsonObject& msg)
{
    const QString id = readText(msg, QStringLiteral("row_id"));
    // The host's own rows are filed by local number; the server names them by the echo's id.
    const int ownSeq = id.isEmpty() ? -1 : ownLocalSeqForServerId(id);
    if (hooks.removeChatRow)
        hooks.removeChatRow(id, ownSeq);
    const QString pinned = hooks.pinnedMessageId ? hooks.pinnedMessageId() : QString();
    // Deleting the pinned row also clears the pinned message.
    if (id == pinned && hooks.setPinnedMessage)
        hooks.setPinnedMessage(ItemChatRecord(), false);
}

void RoomMessageRouter::onGetOnlineList(QJsonObject& msg)
{
    if (hooks.onlineList)
        hooks.onlineList(readInt(msg, QStringLiteral("online_num")), msg);
}

void RoomMessageRouter::onLogin(QJsonObject& msg)
{
    // -1 stands for no side tab when the hook is unset.
    const int sideTab = hooks.currentSideTab ? hooks.currentSideTab() : -1;
    const bool chatList = hooks.chatListExists && hooks.chatListExists();
    // The entry reminder needs a chat list, side tab 0 and the enter_msg_switch flag.
    if (chatList && sideTab == 0 && readSwitch(msg.value(QLatin1String("enter_msg_switch"))) &&
        hooks.addRemindMessage)
        hooks.addRemindMessage(readText(msg, QStringLiteral("client_name")), true);
    // The host's own login reloads the online tab, but only while side tab 2 is shown.
    if (sideTab == 2 && isHost(readLenientId(msg.value(QLatin1String("wechat_user_space_id")))) &&
        hooks.reloadOnlineTab)
        hooks.reloadOnlineTab();
}

void RoomMessageRouter::onLogout(QJsonObject& msg)
{
    const bool chatList = hooks.chatListExists && hooks.chatListExists();
    if (chatList && readSwitch(msg.value(QLatin1String("leave_room_reminder"))) && hooks.addRemindMessage)
        hooks.addRemindMessage(readText(msg, QStringLiteral("from_client_name")), false);
    // Every logout asks the server for the co-host online list, whatever the hooks are.
    send(RoomProtocol::getTrtcOnlineListMessage());
}

void RoomMessageRouter::onUpOrDownSingle(QJsonObject& msg)
{
    // Unless online tab 0 is selected, nothing is done, not even the count update.
    if (!hooks.selectedOnlineTab || hooks.selectedOnlineTab() != 0)
        return;
    if (hooks.onlineCountChanged)
        hooks.onlineCountChanged(readInt(msg, QStringLiteral("online_num")));
    const QString typeInfo = readText(msg, QStringLiteral("type_info"));
    if (typeInfo == QLatin1String("up")) {
        if (hooks.onlineUserUp)
            hooks.onlineUserUp(readObject(msg.value(QLatin1String("client_info"))));
    } else if (typeInfo == QLatin1String("down")) {
        // A copy is captured because msg is only a reference to a frame that no longer exists when
        // the delayed call runs.
        const QJsonObject copy = msg;
        // A user going offline is reported only after m_onlineDownDelay; a user coming online is
        // reported at once.
        QTimer::singleShot(m_onlineDownDelay, this, [this, copy] {
            if (hooks.onlineUserDown)
                hooks.onlineUserDown(readObject(copy.value(QLatin1String("client_info"))));
        });
    }
}

void RoomMessageRouter::onIgnored(QJsonObject&) {}

void RoomMessageRouter::onGetTrtcOnlineList(QJsonObject& msg)
{
    if (hooks.handleTrtcOnline)
        hooks.handleTrtcOnline(msg);
}

void RoomMessageRouter::onRTrtcLogin(QJsonObject& msg)
{
    if (hooks.handleRTrtcLogin)
        hooks.handleRTrtcLogin(msg);
}

void RoomMessageRouter::onTrtcLogin(QJsonObject& msg)
{
    const QJsonValue data = msg.value(QLatin1String("data"));
    if (!data.isObject())
        return;
    const QJsonObject d = data.toObject();
    // Only logins with the second_broad identity are passed on.
    if (readText(d, QStringLiteral("trtc_identity")) != QLatin1String("second_broad"))
        return;
    const qint64 id = readLenientId(d.value(QLatin1String("wechat_user_space_id")));
    qDebug() << "handleTrtcLogin " << id;
    if (hooks.handleTrtcLogin)
        hooks.handleTrtcLogin(id);
}

void RoomMessageRouter::onTrtcRemove(QJsonObject& msg)
{
    const qint64 id = readLenientId(msg.value(QLatin1String("wechat_user_space_id")));
    // The hook is always called with true.
    if (hooks.handleTrtcRemove_1)
        hooks.handleTrtcRemove_1(id, true);
}

void RoomMessageRouter::onTrtcApply(QJsonObject& msg)
{
    const QJsonValue data = msg.value(QLatin1String("data"));
    if (!data.isObject())
        return;
    const QJsonObject d = data.toObject();
    const qint64 id = readLenientId(d.value(QLatin1String("wechat_user_space_id")));
    if (hooks.handleTrtcApply)
        hooks.handleTrtcApply(id, readText(d, QStringLiteral("name")), readText(d, QStringLiteral("photo")),
                              readText(d, QStringLiteral("trtc_tag")));
}

void RoomMessageRouter::onRTrtcAgree(QJsonObject& msg)
{
    const QJsonValue code = msg.value(QLatin1String("code"));
    // Only a numeric code of 0 goes on; a missing code, a string code or any other number ends the
    // handler here.
    if (!code.isDouble() || code.toDouble() != 0.0)
        return;
    if (hooks.showFailureStatus)
        hooks.showFailureStatus(readText(msg, QStringLiteral("err_msg")));
    const QJsonValue errData = msg.value(QLatin1String("err_data"));
    if (!errData.isObject())
        return;
    const qint64 id = readLenientId(errData.toObject().value(QLatin1String("wechat_user_space_id")));
    // The row is removed only if the hook reports that it exists.
    if (hooks.hasCoHostRow && hooks.hasCoHostRow(id) && hooks.handleTrtcRemove_1)
        hooks.handleTrtcRemove_1(id, true);
}
