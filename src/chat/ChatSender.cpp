/*
 * Sends the host's chat drafts through a sensitive-word check and then over the chat websocket,
 * reporting each of the host's own messages through the hooks. send strips the mention and shows
 * the message at once. It then checks the text against the locally held word list, posts it to the
 * judge-word endpoint, and hands the say frame to m_send only when the reply passes. m_choice is a
 * counter bumped on every room change. Each asynchronous reply captures it and is ignored, or
 * dropped, once it no longer matches, so answers for an earlier room never act on the current one.
 */
#include "chat/ChatSender.h"

#include "chat/ChatWebSocketClient.h"
#include "chat/ItemChatRecord.h"
#include "chat/RoomProtocol.h"
#include "core/FormBody.h"
#include "core/LoginInfo.h"
#include "core/ServiceConstants.h"
#include "core/UntrustedText.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace chatsend {

// Removes every "@nick" for both the full nickname and its shown form, then trims, so a draft
// holding only a mention ends up empty. Example: "@Ann hello" with nick "Ann" gives "hello".
QString stripMention(const QString& text, const QString& mentionNick)
{
    QString out = text;
    if (!mentionNick.isEmpty()) {
        out.remove(QLatin1Char('@') + mentionNick, Qt::CaseSensitive);
        // The input shows what may be shown of a nickname; the mention itself goes out whole.
        const QString shown = solvek::shownName(mentionNick);
        if (shown != mentionNick)
            out.remove(QLatin1Char('@') + shown, Qt::CaseSensitive);
    }
    return out.trimmed();
}

QString ownMessageKey(const QString& recordText, const QString& pictureAddress)
{
    // A non-null picture address wins even when it is empty, because the test is isNull rather
    // than isEmpty.
    if (!pictureAddress.isNull())
        return pictureAddress;
    return chatDisplayText(recordText);
}

bool precheckPasses(const QJsonObject& reply)
{
    // Passes only when data.pass is a JSON boolean true; a missing data object, the string "true"
    // or the number 1 all count as failing.
    const QJsonObject data = RoomProtocol::readObject(reply.value(QLatin1String("data")));
    const QJsonValue pass = data.value(QLatin1String("pass"));
    return pass.isBool() && pass.toBool();
}

bool isShownMessageType(const QString& msgType)
{
    return msgType == QLatin1String("gift") || msgType == QLatin1String("speak") ||
           msgType == QLatin1String("image") || msgType == QLatin1String("at");
}

bool scrollsToBottom(bool autoScroll, bool isWss, int historyPage)
{
    // Example: autoScroll on, not wss, history page 2 gives false; the same on page 1 gives true.
    return autoScroll && (isWss || historyPage == 1);
}

} // namespace chatsend

using namespace chatsend;

ChatSender::ChatSender(QObject* parent) : QObject(parent)
{
    m_get = apitransport::netGetJson();
    m_post = apitransport::netPostJson();
    // Reports whether the socket was connected before the frame was handed over, since
    // sendChatWsMessage gives no result of its own; a false result makes send drop the row.
    m_send = [](const QString& message) {
        const bool connected = isChatWsConnected();
        sendChatWsMessage(message); // logged even when it is dropped
        return connected;
    };
}

void ChatSender::setTransport(GetJsonFn get, PostJsonFn post, SendFn send)
{
    // An empty function keeps the current one, so a caller can replace only one of the three.
    if (get)
        m_get = std::move(get);
    if (post)
        m_post = std::move(post);
    if (send)
        m_send = std::move(send);
}

void ChatSender::setRoomId(qint64 roomId)
{
    m_roomId = roomId;
    // Any call bumps the counter, even for the same room, so every reply still in flight from
    // before is then ignored or dropped.
    ++m_choice;
}

void ChatSender::drop(const QString& key, int localSeq, bool tellHost)
{
    // A negative localSeq means no row was shown, so there is nothing to withdraw; telling the
    // host is decided separately.
    if (localSeq >= 0 && hooks.ownMessageDropped)
        hooks.ownMessageDropped(key, localSeq);
    if (tellHost && hooks.sendFailed)
        hooks.sendFailed();
}

ChatSender::Outcome ChatSender::send(const Draft& draft)
{
    const QString text = stripMention(draft.text, draft.mentionNick);
    if (text.isEmpty())
        return Outcome::EmptyInput;

    const QString say = RoomProtocol::sayTextMessage(text, draft.quotedLine, draft.mentionSpaceId, draft.mentionNick);
    // -1 when the host shows no rows; the later hooks are then skipped.
    const int seq = hooks.showOwnMessage ? hooks.showOwnMessage(say) : -1;
    const QString key = ownMessageKey(text);

    // A sensitive word stops the message here; the host sees it as sent and is not told.
    if (m_words.blocks(text)) {
        drop(key, seq, false);
        return Outcome::Blocked;
    }

    // The room and the counter are fixed now; the callback compares the counter with its value
    // when the reply comes.
    const qint64 roomId = m_roomId;
    const quint64 choice = m_choice;
    const QString body = solvek::FormBody()
                             .add("content", text)
                             .add("roomId", roomId)
                             .add("uid", m_login ? qint64(m_login->uid) : qint64(0))
                             .add("client_type", m_login ? qint64(m_login->client_type) : qint64(0))
                             .toString();
    // The reply may arrive after this sender is destroyed; the guard turns the callbacks into
    // no-ops then.
    QPointer<ChatSender> self(this);
    m_post(
        API_POST_JUDGE_WORD, body,
        [self, choice, say, key, seq](const QJsonObject& reply) {
            if (!self)
                return;
            // Made for a room the host has left: sending it now would put it into the new room.
            if (choice != self->m_choice) {
                qDebug() << "chat pre-check answered for an earlier room; message dropped";
                self->drop(key, seq, true);
                return;
            }
            if (!precheckPasses(reply)) {
                self->drop(key, seq, false);
                return;
            }
            // A frame not handed to a connected socket is dropped and the host told; otherwise the
            // row is marked sent, if there is one.
            if (!self->m_send(say))
                self->drop(key, seq, true);
            else if (seq >= 0 && self->hooks.ownMessageSent)
                self->hooks.ownMessageSent(key, seq);
        },
        [self, key, seq](const QString& error) {
            qDebug() << "API_POST_JUDGE_WORD error" << error;
            if (self)
                self->drop(key, seq, true);
        });
    // The result arrives later through the hooks, not through this return value.
    return Outcome::Checking;
}

void ChatSender::requestSensitiveWords()
{
    // The previous room's list goes at once rather than when the reply arrives.
    m_words.clear();
    const quint64 choice = m_choice;
    QPointer<ChatSender> self(this);
    m_post(
        API_GET_SENSITIVE_WORD_LIST, QString(),
        [self, choice](const QJsonObject& reply) {
            // The list of a room chosen before belongs to no room any more.
            if (!self || choice != self->m_choice)
                return;
            self->m_words.appendFromReply(reply);
        },
        [](const QString& error) { qDebug() << "API_GET_SENSITIVE_WORD_LIST error" << error; });
}

void ChatSender::getUserTagInfo()
{
    const quint64 choice = m_choice;
    QPointer<ChatSender> self(this);
    const QString body = solvek::FormBody()
                             .add("room_id", m_roomId)
                             .add("wechat_user_space_id", m_login ? qint64(m_login->wechat_user_space_id) : qint64(0))
                             .add("uid", m_login ? qint64(m_login->uid) : qint64(0))
                             .toString();
    m_post(
        API_POST_USER_TAG_INFO, body,
        [self, choice](const QJsonObject& reply) {
            // The tag answer belongs to the room, so it is checked against the counter like the
            // others.
            if (!self || choice != self->m_choice)
                return;
            const QJsonValue data = reply.value(QLatin1String("data"));
            if (data.isArray())
                self->m_ownTagsText = QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
        },
        [](const QString& error) { qDebug() << "API_POST_USER_TAG_INFO error" << error; });

    m_get(
        API_POST_UCENTER,
        [self](const QJsonObject& reply) {
            // client_type belongs to the login, not the room, so only the sender and the login are
            // checked here.
            if (!self || !self->m_login)
                return;
            const QJsonObject data = RoomProtocol::readObject(reply.value(QLatin1String("data")));
            if (data.contains(QLatin1String("client_type")))
                self->m_login->client_type = data.value(QLatin1String("client_type")).toVariant().toInt();
        },
        [](const QString& error) { qDebug() << "API_POST_UCENTER error" << error; });
}
