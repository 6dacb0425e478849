/*
 * Helpers for the moderation menu opened on a viewer: one fetches the viewer's current state, one
 * turns that state into menu texts, one builds the menu and one posts the chosen measure. The
 * entry texts tie these together. stateEntries prefixes "取消" to a measure already in force, send
 * picks the cancel endpoint by that prefix, and optWord picks the opt word by the text's ending.
 * Results and errors are shown through ChatItemWidget's hooks for kToastMs.
 */
#include "chat/ViewerModeration.h"

#include "chat/ChatItemWidget.h"
#include "core/FormBody.h"
#include "core/NetUtils.h"
#include "core/ServiceConstants.h"
#include "core/UntrustedText.h"

#include <QDebug>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

namespace {
constexpr int kToastMs = 2000;
const char kMenuStyle[] =
    "QMenu {    background-color: #ffffff;    border-radius:4px;padding:2px 0;border: 2px solid white;}"
    "QMenu::item {    background-color: transparent;border-radius:4px;padding:6px 10px;font-size:14px;"
    "color:#191919;text-align: center;}QMenu::item:selected {    background-color: lightgray;}"
    "QMenu::separator {    height: 1px;    background-color: gray;}";
} // namespace

void ViewerModeration::requestState(qint64 roomId, const QString& spaceId, QObject* context,
                                    std::function<void(const QJsonObject& data)> onData)
{
    const QString body = solvek::FormBody()
                             .add("room_id", roomId)
                             .add("uid", NetUtils::getInstance()->getLoginInfo().uid)
                             .add("wechat_user_space_id", spaceId)
                             .toString();
    // The reply calls onData only while context still exists; errors are shown either way.
    QPointer<QObject> alive(context);
    NetUtils::getInstance()->postJson(
        API_GET_USER_INFO, body,
        [alive, onData](const QJsonObject& reply) {
            if (alive)
                onData(reply.value("data").toObject());
        },
        [](const QString& error) { ChatItemWidget::hooks().showTip(error, kToastMs); });
}

QMenu* ViewerModeration::makeMenu(QWidget* parent, const QStringList& entries)
{
    auto* menu = new QMenu(parent);
    // The menu is frameless, shadowless and translucent, so only the style sheet's rounded white
    // box shows.
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setStyleSheet(QLatin1String(kMenuStyle));
    for (const QString& entry : entries) {
        auto* label = new QLabel(entry);
        // Plain text, so the entry is never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QLatin1String(CHAT_MENU_LABEL_STYLE));
        auto* action = new QWidgetAction(menu);
        // The action's text() gives back the entry in the form stateEntries made it.
        action->setText(entry);
        action->setDefaultWidget(label);
        menu->addAction(action);
    }
    return menu;
}

QString ViewerModeration::elidedName(const QString& name, int width)
{
    // Eliding measures the whole text: only the part of the name that may be shown is given.
    const QString bounded = solvek::shownName(name);
    const QFontMetrics metrics{QFont()};
    QString shown = metrics.elidedText(bounded, Qt::ElideRight, width);
    // elidedText marks a cut with one ellipsis character, which is swapped here for three dots:
    // "abcdefghij" cut to "abcdef…" (7 characters, fewer than 10) becomes "abcdef...".
    if (shown.size() < bounded.size())
        shown = shown.left(shown.size() - 1) + QStringLiteral("...");
    return shown;
}

QStringList ViewerModeration::stateEntries(const QJsonObject& d)
{
    const QString cancel = QStringLiteral("取消");
    // Only a JSON number equal to 1 counts as in force; a string "1" or true does not. is_shield
    // counts only as JSON true.
    const bool muted = d.contains("shut_up") && d.value("shut_up").isDouble() && d.value("shut_up").toDouble() == 1;
    const bool blocked = d.contains("forbid") && d.value("forbid").isDouble() && d.value("forbid").toDouble() == 1;
    const bool shielded = d.contains("is_shield") && d.value("is_shield").toBool();
    // There are always four entries in this order, and a measure in force is prefixed with "取消";
    // the tag entry never is. With only shut_up at 1 the list is "取消禁言", "拉黑", "屏蔽", "打标签".
    return {QStringLiteral("%1禁言").arg(muted ? cancel : QString()),
            QStringLiteral("%1拉黑").arg(blocked ? cancel : QString()),
            QStringLiteral("%1屏蔽").arg(shielded ? cancel : QString()), QStringLiteral("打标签")};
}

QString ViewerModeration::optWord(const QString& entry)
{
    // The word is read from the ending, so an entry and its "取消" form give the same word; any
    // other entry, "打标签" too, gives "shield".
    if (entry.endsWith(QStringLiteral("禁言")))
        return QStringLiteral("shut_up");
    if (entry.endsWith(QStringLiteral("拉黑")))
        return QStringLiteral("forbid");
    return QStringLiteral("shield");
}

QString ViewerModeration::confirmText(const QString& entry, const QString& name)
{
    // Both parts are escaped because the text is shown with a font tag; the name is bounded before
    // it is escaped.
    return QStringLiteral("是否%1用户 <font color='#FFFFFF'>%2</font> ？")
        .arg(entry.toHtmlEscaped(), solvek::shownName(name).toHtmlEscaped());
}

void ViewerModeration::send(const QString& entry, qint64 roomId, const QString& spaceId, std::function<void()> done,
                            std::function<void()> failed)
{
    const QString body = solvek::FormBody()
                             .add("uid", NetUtils::getInstance()->getLoginInfo().uid)
                             .add("room_id", roomId)
                             .add("wechat_user_space_id", spaceId)
                             .add("opt", optWord(entry))
                             .toString();
    // An entry containing "取消" goes to the cancel endpoint with the same opt word.
    const QString url = entry.contains(QStringLiteral("取消")) ? QString(API_POST_USER_CANCEL_OPT)
                                                              : QString(API_POST_USER_OPT);
    NetUtils::getInstance()->postRaw(
        url, body,
        [entry, done, failed](const QByteArray& reply) {
            qDebug() << entry + QStringLiteral("返回数据：") << solvek::loggable(reply);
            const auto ok = [entry, done](const QJsonObject&) {
                ChatItemWidget::hooks().showStatus(QStringLiteral("%1成功").arg(entry), true, kToastMs);
                // done and failed may be empty; each is called only when set.
                if (done)
                    done();
            };
            // Only the envelope's success code says the measure was taken: a reply that is no
            // envelope (cut off, a proxy's page) is a failure, not a success.
            doDataToJson(reply, ok, [failed](const QString& msg) {
                ChatItemWidget::hooks().showStatus(msg, false, kToastMs);
                if (failed)
                    failed();
            });
        },
        [failed](const QString& error) {
            // A transport error ends like a refused reply: a failed status, then failed.
            ChatItemWidget::hooks().showStatus(error, false, kToastMs);
            if (failed)
                failed();
        });
}
