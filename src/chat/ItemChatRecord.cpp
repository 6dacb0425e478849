/*
 * Turns chat-room JSON into ItemChatRecord values, and also builds local records for the user's
 * own outgoing messages. Server records go through the JSON constructor. It takes the id from the
 * first of three keys that is present, reads most fields as text and nests the message body in
 * ChatMessageContent. ChatRecordsList runs that constructor over a reply's "data" array and stamps
 * the room id on each record. Tag lists come from either a JSON array or a string holding one.
 * webPictureUrl checks a photo address before it becomes a URL, and chatDisplayText stops
 * all-blank text from showing as nothing.
 */
#include "chat/ItemChatRecord.h"

#include "chat/RoomProtocol.h"
#include "core/ImageUtils.h"
#include "core/LoginInfo.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using RoomProtocol::readInt;
using RoomProtocol::readText;

namespace {

// Any text that does not parse to a JSON object, including an array or empty text, yields an empty
// object, so callers just read empty fields.
QJsonObject objectFromText(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// A missing key falls back to whatever readInt or readText gives for an absent key.
UserTag readTag(const QJsonObject& o)
{
    UserTag t;
    t.id = readInt(o, QStringLiteral("id"));
    t.title = readText(o, QStringLiteral("title"));
    t.color = readText(o, QStringLiteral("color"));
    return t;
}

// "time" converts the way a variant does: a number, or a string of digits; anything else is 0.
qint64 readTime(const QJsonValue& v)
{
    if (v.isDouble()) {
        // Rounding comes first, so 1.6 becomes 2 and -1.5 becomes -2.
        const double d = std::round(v.toDouble());
        // The bound keeps the cast inside the qint64 range: NaN, infinities and larger magnitudes
        // give 0 instead.
        return (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18) ? qint64(d) : 0;
    }
    // toLongLong gives 0 for text that is not a whole number, such as "12a".
    if (v.isString())
        return v.toString().toLongLong();
    return 0;
}

} // namespace

ChatMessageContent::ChatMessageContent(const QJsonValue& value)
{
    // Content may be a nested object or a string holding JSON. An empty object is treated like a
    // string, and since readText gives empty for non-strings, it ends as an empty object with
    // every field empty.
    const QJsonObject o =
        (value.isObject() && !value.toObject().isEmpty()) ? value.toObject() : objectFromText(readText(value));
    content = readText(o, QStringLiteral("content"));
    img_src = readText(o, QStringLiteral("img_src"));
    quote_content = readText(o, QStringLiteral("quote_content"));
    gift_name = readText(o, QStringLiteral("gift_name"));
    gift_img_src = readText(o, QStringLiteral("gift_img_src"));
    gift_num = readText(o, QStringLiteral("gift_num"));
}

ItemChatRecord::ItemChatRecord(const QJsonObject& obj)
{
    // A present "id" wins even when it is no string.
    if (obj.contains(QLatin1String("id")))
        id = readText(obj, QStringLiteral("id"));
    else if (obj.contains(QLatin1String("insert_id")))
        id = readText(obj, QStringLiteral("insert_id"));
    else if (obj.contains(QLatin1String("msg_id")))
        id = readText(obj, QStringLiteral("msg_id"));

    // Fields read as text: a JSON string, else empty.
    static const struct {
        QString ItemChatRecord::*field;
        const char* key;
    } kTextFields[] = {
        {&ItemChatRecord::audio_src, "audio_src"},
        {&ItemChatRecord::chat_time, "chat_time"},
        {&ItemChatRecord::client_photo, "client_photo"},
        {&ItemChatRecord::from_client_name, "from_client_name"},
        {&ItemChatRecord::wechat_user_space_id, "wechat_user_space_id"},
        {&ItemChatRecord::date_time, "date_time"},
        {&ItemChatRecord::eid, "eid"},
        {&ItemChatRecord::is_masters, "is_masters"},
        {&ItemChatRecord::master_txt, "master_txt"},
        {&ItemChatRecord::msg_type, "msg_type"},
        {&ItemChatRecord::ip, "ip"},
        {&ItemChatRecord::to_nick, "to_nick"},
        {&ItemChatRecord::to_wechat_user_space_id, "to_wechat_user_space_id"},
        {&ItemChatRecord::user_source, "user_source"},
    };
    for (const auto& f : kTextFields)
        this->*f.field = readText(obj, QString::fromLatin1(f.key));

    // toBool(false) reads a missing or non-boolean value, including 1 or "true", as false.
    is_shield = obj.value(QLatin1String("is_shield")).toBool(false);
    // A numeric id fails the text read above and leaves the field empty, so it is read again as an
    // integer and stored as decimal text: 1234 becomes "1234".
    if (wechat_user_space_id.isEmpty())
        wechat_user_space_id = QString::number(RoomProtocol::readInteger(obj, QStringLiteral("wechat_user_space_id")));
    content = ChatMessageContent(obj.value(QLatin1String("content")));
    // Pinned ("top") records carry their body in msg_info. It replaces the image address for image
    // messages and the text for every other type, overriding what "content" gave.
    if (readText(obj, QStringLiteral("type")) == QLatin1String("top")) {
        top = true;
        const QString info = readText(obj, QStringLiteral("msg_info"));
        if (msg_type == QLatin1String("image"))
            content.img_src = info;
        else
            content.content = info;
    }
    // Tags may arrive as an array or as a string holding one, since readUserTagList accepts both.
    tags = readUserTagList(obj.value(QLatin1String("tags")));
    msg_audit = readInt(obj, QStringLiteral("msg_audit"));
    need_audit = readInt(obj, QStringLiteral("need_audit"));
    user_type = readInt(obj, QStringLiteral("user_type"));
    time = readTime(obj.value(QLatin1String("time")));
}

// Builds the record for the user's own message. Identity comes from login and tags from the
// caller's own tag text. sayMessage is a JSON object whose "content" object carries msg_type and
// the message content, with to_nick at the top level.
ItemChatRecord::ItemChatRecord(const LoginInfo& login, int localSeq, const QString& ownTagsText,
                               const QString& sayMessage, const QString& ownAvatarFile)
{
    local_seq = localSeq;
    // The server's id arrives with the echo and is kept apart from the record.
    id = QString(QChar(0x00FF));
    tags = readUserTagList(QJsonValue(ownTagsText));
    wechat_user_space_id = QString::number(login.wechat_user_space_id);
    from_client_name = login.name;
    client_photo = login.photo;
    // Without a file the avatar stays a null pixmap.
    if (!ownAvatarFile.isEmpty())
        avatar = roundAvatar(QPixmap(ownAvatarFile));
    // Own messages always get user_type 1 and this fixed master title.
    user_type = 1;
    master_txt = QStringLiteral("管理员");
    const QJsonObject say = objectFromText(sayMessage);
    const QJsonObject body = RoomProtocol::readObject(say.value(QLatin1String("content")));
    msg_type = readText(body, QStringLiteral("msg_type"));
    content = ChatMessageContent(body.value(QLatin1String("content")));
    to_nick = readText(say, QStringLiteral("to_nick"));
}

ItemChatRecord::UserTagList ItemChatRecord::readUserTagList(const QJsonValue& value)
{
    // Text is tried before a real array. A string that is not a JSON array returns an empty list
    // at once, with a log line. Any other non-array value, such as null or a number, gives an
    // empty list silently. Elements that are not objects are logged and skipped.
    UserTagList list;
    QJsonArray array;
    const QString text = readText(value);
    if (!text.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isArray()) {
            qDebug() << "JSON data is not an array";
            return list;
        }
        array = doc.array();
    } else if (value.isArray()) {
        array = value.toArray();
    }
    for (const QJsonValue& e : qAsConst(array)) {
        if (!e.isObject()) {
            qDebug() << "Invalid JSON object in array";
            continue;
        }
        list.append(readTag(e.toObject()));
    }
    return list;
}

QPixmap ItemChatRecord::roundAvatar(const QPixmap& picture)
{
    // A null picture gives a null pixmap rather than an empty transparent circle.
    if (picture.isNull())
        return QPixmap();
    // The picture is stretched to a kAvatarSize square, ignoring its aspect ratio. It is then
    // drawn on a transparent square clipped to the inscribed circle, so the corners stay
    // transparent.
    const QPixmap scaled =
        picture.scaled(kAvatarSize, kAvatarSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPixmap out(kAvatarSize, kAvatarSize);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, kAvatarSize, kAvatarSize);
    p.setClipPath(circle);
    p.drawPixmap(0, 0, scaled);
    return out;
}

// Gives an empty QUrl when the photo address fails the checks in webPictureUrl.
QUrl ItemChatRecord::avatarUrl() const { return webPictureUrl(client_photo); }

ChatRecordsList::ChatRecordsList(const QJsonObject& reply, qint64 roomId)
{
    // A missing or non-array "data" gives an empty array and so an empty list; non-object entries
    // are logged and skipped.
    const QJsonArray data = reply.value(QLatin1String("data")).toArray();
    for (const QJsonValue& e : data) {
        if (!e.isObject()) {
            qDebug() << "Invalid JSON object in array";
            continue;
        }
        ItemChatRecord record(e.toObject());
        record.room_id = roomId;
        append(record);
    }
}

// Unlike readUserTagList, only a real array is read here, and a non-object element is not skipped
// but read as an empty object.
QList<UserTag> parseUserTagList(const QJsonValue& value)
{
    QList<UserTag> list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& e : array)
        list.append(readTag(e.toObject()));
    return list;
}

// Text with at least one non-blank character is returned unchanged. Empty or all-blank text
// becomes one ideographic space (U+3000), so the result is never empty.
QString chatDisplayText(const QString& text)
{
    // Read only up to the first character that is not blank: the text may be a room frame long.
    for (const QChar c : text) {
        if (!c.isSpace())
            return text;
    }
    return QString(QChar(0x3000));
}

QUrl webPictureUrl(const QString& address)
{
    // Leading and trailing blanks are trimmed before the tolerant parse. An address with no host,
    // such as a relative path, is rejected.
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    // The scheme is compared case-insensitively, so "HTTPS" passes while "ftp" or "file" give an
    // empty QUrl.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QUrl();
    if (!ImageUtils::isRoomPictureAddress(url.toString()))
        return QUrl(); // the host's own machine or network
    return url;
}
