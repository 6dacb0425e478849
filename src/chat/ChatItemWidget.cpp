/*
 * Builds one chat row: the constructor lays out an avatar column beside a name-with-tags label and
 * a message bubble, and addChatRecord fills them from a record. It adds a time line above and a
 * quote below when the record has them. A label is styled by its own sheet, or, when an ancestor
 * carries the shared look set by shareLook, by that holder's single sheet matched on object names.
 * Paints and layout changes queue one updateHeight, which fixes the row's height and emits
 * onLoadFinish only when it changes. Menus, dialogs and toasts go through the replaceable hooks,
 * and resetHooks restores the defaults.
 */
#include "chat/ChatItemWidget.h"

#include "chat/MessageLabel.h"
#include "chat/PictureCache.h"
#include "chat/ShowBigImageDialog.h"
#include "chat/UserWithTagLabel.h"
#include "chat/MarkUserTagDialog.h"
#include "chat/ViewerModeration.h"
#include "core/FormBody.h"
#include "core/ImageUtils.h"
#include "core/NetUtils.h"
#include "core/ServiceConstants.h"
#include "core/Toast.h"
#include "widgets/ChatRecordOptDialog.h"
#include "widgets/ClickableLabel.h"
#include "core/UntrustedText.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Each style is used twice: set on a label directly, or wrapped by sharedLookSheet under that
// label's object name, so an edit here reaches both paths.
const char kTextBubbleStyle[] =
    "background-color: transparent;font-size:14px;color: #FFFFFF;border-top-left-radius: 4px;"
    "border-top-right-radius:14px; border-bottom-left-radius:0px; border-bottom-right-radius:14px;"
    "background: #404364;text-align: left;font-style: normal;line-height: 20px;padding:2px;"
    "margin-right:16px;margin-bottom:14px;margin-top:0px";
const char kGiftBubbleStyle[] =
    "font-size:14px;color: #FFFFFF;border-top-left-radius: 4px;border-top-right-radius:14px; "
    "border-bottom-left-radius:0px; border-bottom-right-radius:14px;background: #404364;text-align: left;"
    "font-style: normal;line-height: 20px;padding:2px;margin-right:16px;margin-bottom:14px;margin-top:0px;";
const char kQuoteStyle[] =
    "border-top-left-radius: 4px;border-top-right-radius:4px; border-bottom-left-radius:4px; "
    "border-bottom-right-radius:4px;padding-left:8px;padding-right:8px;padding-top:2px;padding-bottom:2px;"
    "background: #292B43; margin-top:4px;margin-right:8px;margin-bottom:20px;font-family: Microsoft YaHei;"
    "font-size:14px;color: #FFFFFF;line-height: 20px;text-align: left;font-style: normal; ";
const char kTimeStyle[] = "font-size:12px;color:#889098;line-height:18px;background:#00000000;"
                          "font-family: PingFangSC, PingFang SC;font - weight: 400; ";
const char kAvatarStyle[] = "background:#00000000;color:#889098";
const char kPictureBubbleStyle[] = "background: #404364;border-radius: 4px;margin-top:2px";

// The labels' names, by which a shared look finds them.
const char kAvatarName[] = "chat_row_avatar";
const char kFillerName[] = "chat_row_filler";
const char kTextBubbleName[] = "chat_row_text_bubble";
const char kGiftBubbleName[] = "chat_row_gift_bubble";
const char kPictureBubbleName[] = "chat_row_picture_bubble";
const char kTimeName[] = "chat_row_time";
const char kQuoteName[] = "chat_row_quote";
// A dynamic property that shareLook sets to true on a holder; holderSharesLook looks for it on a
// widget and up through its parents.
const char kSharedLookProperty[] = "_chat_row_look";

// Every label style of a row, each under the label's name, for a holder to carry once.
QString sharedLookSheet()
{
    // Pairs each object name with its style; the filler under the avatar reuses the avatar's
    // style.
    const struct {
        const char* name;
        const char* style;
    } rules[] = {{kAvatarName, kAvatarStyle},
                 {kFillerName, kAvatarStyle},
                 {kTextBubbleName, kTextBubbleStyle},
                 {kGiftBubbleName, kGiftBubbleStyle},
                 {kPictureBubbleName, kPictureBubbleStyle},
                 {kTimeName, kTimeStyle},
                 {kQuoteName, kQuoteStyle}};
    QString sheet;
    // Each rule becomes an ID selector on the object name, e.g.
    // "#chat_row_time{font-size:12px;...}", which matches only a widget whose objectName is
    // chat_row_time.
    for (const auto& rule : rules)
        sheet += QStringLiteral("#%1{%2}").arg(QLatin1String(rule.name), QLatin1String(rule.style));
    return sheet;
}

bool holderSharesLook(const QWidget* w)
{
    // Starts at the widget itself, then walks through its ancestors; a null widget gives false, so
    // a row built without a parent styles every label itself.
    for (; w; w = w->parentWidget()) {
        if (w->property(kSharedLookProperty).toBool())
            return true;
    }
    return false;
}

constexpr int kToastMs = 2000;
// kPictureBox is the widest a picture may be shown, pinned or not; kPinnedPictureHeight caps only
// a pinned picture's height.
constexpr int kPictureBox = 224;
constexpr int kPinnedPictureHeight = 60;

// A two-stop gradient from the first colour at 0 to the second at 1, used to fill the name tags.
QGradientStops stops(const char* from, const char* to)
{
    return {{0.0, QColor(from)}, {1.0, QColor(to)}};
}

// The hooks' default behaviour for the running program.
ChatItemWidget::Hooks defaultHooks()
{
    ChatItemWidget::Hooks h;
    h.execMenu = [](QMenu* menu, const QPoint& pos) { menu->exec(pos); };
    h.confirm = [](const QString& title, const QString& content, std::function<void()> onEnter) {
        // The confirmation is made without a parent and shown without blocking; onEnter runs only
        // if the dialog emits onEnter.
        auto* dlg = new ChatRecordOptDialog(nullptr);
        dlg->setTitle(title);
        dlg->setContent(content);
        // The slot holds its own copy of onEnter, so the callback stays valid after this call
        // returns.
        QObject::connect(dlg, &ChatRecordOptDialog::onEnter, dlg, [onEnter]() { onEnter(); });
        dlg->show();
    };
    h.showTip = [](const QString& text, int ms) { Toast::getInstance()->showTip(text, ms); };
    h.showStatus = [](const QString& text, bool ok, int ms) { Toast::getInstance()->showStatus(text, ok, ms); };
    h.openTagDialog = [](const ItemChatRecord& record, const QList<UserTag>& tags) {
        // The record carries no photo of its own: the dialog fetches it from the sender's address.
        MarkUserTagDialog::openFor(record.from_client_name, record.avatarUrl().toString(),
                                   record.wechat_user_space_id.toInt(), QString(), record.room_id, tags);
    };
    h.runTagDialog = [](MarkUserTagDialog* dialog) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // WA_DeleteOnClose makes the dialog delete itself once exec's nested loop ends with its
        // close.
        dialog->exec();
    };
    h.showBigImage = [](const QString& address) { ShowBigImageDialog::instance()->showImage(address); };
    // With this default, pinning a message that still has a local id always fails with the failure
    // toast unless the hook is replaced.
    h.serverMessageId = [](const ItemChatRecord&) { return QString(); };
    return h;
}

} // namespace

// A single function-local Hooks, built on first use; replacing one of its members changes the
// behaviour of every row from then on.
ChatItemWidget::Hooks& ChatItemWidget::hooks()
{
    static Hooks h = defaultHooks();
    return h;
}

void ChatItemWidget::resetHooks()
{
    // Replaces every hook at once, undoing any member that was swapped out.
    hooks() = defaultHooks();
}

void ChatItemWidget::shareLook(QWidget* holder)
{
    // Guards against a second call appending the same rules to the holder's sheet again.
    if (holder->property(kSharedLookProperty).toBool())
        return;
    // Appended to the holder's existing sheet, so the holder's own rules are kept.
    holder->setStyleSheet(holder->styleSheet() + sharedLookSheet());
    holder->setProperty(kSharedLookProperty, true);
}

// The object name is always set, so the holder's selectors can match whichever way the label is
// styled; the label's own sheet is set only without a shared look.
void ChatItemWidget::styleLabel(QWidget* label, const char* name, const char* style)
{
    label->setObjectName(QLatin1String(name));
    if (!m_sharedLook)
        label->setStyleSheet(QLatin1String(style));
}

// m_sharedLook is chosen once, from the parent chain at construction, before any styleLabel call
// in the body; reparenting the row later does not change it.
ChatItemWidget::ChatItemWidget(QWidget* parent) : QWidget(parent), m_sharedLook(holderSharesLook(parent))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);

    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(8, 6, 0, 6);
    m_row = new QHBoxLayout;
    m_row->setAlignment(Qt::AlignTop);
    m_outer->addLayout(m_row);

    auto* avatarColumn = new QVBoxLayout;
    m_avatar = new ClickableLabel(this);
    styleLabel(m_avatar, kAvatarName, kAvatarStyle);
    m_avatar->setAlignment(Qt::AlignTop);
    m_avatar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The filler grows vertically below the avatar, keeping the avatar at the top of its column as
    // the content grows taller.
    auto* filler = new QLabel(this);
    styleLabel(filler, kFillerName, kAvatarStyle);
    filler->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    avatarColumn->addWidget(m_avatar);
    avatarColumn->addWidget(filler);
    m_row->addLayout(avatarColumn);

    m_content = new QVBoxLayout;
    m_content->setSpacing(0);
    m_content->setAlignment(Qt::AlignTop);
    m_name = new UserWithTagLabel(this);
    m_name->setWordWrap(true);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_bubble = new MessageLabel(this);
    m_content->addWidget(m_name);
    m_content->addSpacing(4);
    m_content->addWidget(m_bubble);
    m_row->addLayout(m_content);
}

void ChatItemWidget::addChatRecord(const ItemChatRecord& r)
{
    // Sets the photo and resizes the avatar label to it; used both for the fallback and for the
    // sender's photo when it arrives.
    auto show = [this](const QPixmap& photo) {
        m_avatar->setPixmap(photo);
        m_avatar->adjustSize();
    };
    const QString roundAvatar = QStringLiteral("round avatar");
    if (r.avatar.isNull()) {
        // Until the photo arrives, and for a photo that is no web address, the fallback picture
        // (an address that is never fetched gives it at once).
        PictureCache::instance().fetchMade(QString(), roundAvatar, this, &ItemChatRecord::roundAvatar, show);
    } else {
        show(r.avatar);
    }
    const QUrl photoUrl = r.avatarUrl();
    if (!photoUrl.isEmpty()) {
        // Records carry no photo of their own (or a stand-in): the sender's photo replaces it
        // when it arrives.
        PictureCache::instance().fetchMade(photoUrl.toString(), roundAvatar, this,
                                           &ItemChatRecord::roundAvatar, show, r.wechat_user_space_id);
    }

    // Tags are rebuilt from this record: the shield icon, the pinned tag, then either one tag for
    // user_type 3 or the role tags.
    m_name->clearTags();
    if (r.is_shield) {
        TagItem shield;
        shield.isText = false;
        // The shield icon is scaled to exactly 20 by 20, whatever its aspect.
        shield.picture = QPixmap(QStringLiteral(":/images/live/ic_user_shield.png"))
                             .scaled(20, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_name->addItem(shield);
    }
    if (r.top)
        m_name->addGradientTag(QStringLiteral("置顶"), stops("#FFB200", "#FFC03C"));
    // For user_type 3 the avatar gets no payload and no click handler, so its sender menu cannot
    // be opened.
    if (r.user_type == 3) {
        m_name->addGradientTag(QStringLiteral("马甲"), stops("#5AEACC", "#20C814"));
    } else {
        m_avatar->setPayload(QVariant::fromValue(r));
        connect(m_avatar, &ClickableLabel::clicked, this, &ChatItemWidget::onShowHeadImgOptMenu);
        qDebug() << "master_txt:" << r.master_txt;
        // master_txt must equal a role's text exactly; a match adds a tag showing that text in the
        // role's gradient, and a text matching none adds no role tag.
        static const QList<QPair<QString, QGradientStops>> roles = {
            {QStringLiteral("总管理"), stops("#2684FF", "#005CD7")},
            {QStringLiteral("管理员"), stops("#2684FF", "#005CD7")},
            {QStringLiteral("管理"), stops("#FFBC1E", "#FF6131")},
            {QStringLiteral("助理"), stops("#FF82E9", "#C07FFF")},
        };
        for (const auto& role : roles) {
            if (r.master_txt == role.first)
                m_name->addGradientTag(r.master_txt, role.second);
        }
    }
    m_name->setUserTags(r);

    // Only image, speak, at and gift fill the bubble; for any other type it keeps its constructed,
    // empty state but is still shown.
    if (r.msg_type == QLatin1String("image")) {
        fillPictureBubble(r);
    } else if (r.msg_type == QLatin1String("speak") || r.msg_type == QLatin1String("at")) {
        const QString text = chatDisplayText(r.content.content);
        // Only an unpinned "at" message is shown as a mention of to_nick; a pinned one shows its
        // plain text.
        if (r.msg_type == QLatin1String("at") && !r.top)
            m_bubble->setMention(r.to_nick, text);
        else
            m_bubble->setMessage(text);
        m_bubble->setWordWrap(true);
        m_bubble->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_bubble->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        styleLabel(m_bubble, kTextBubbleName, kTextBubbleStyle);
        m_bubble->setContentsMargins(0, 0, 0, 2);
        m_bubble->update();
        // The payload carries a copy of the record, which the click slot reads back to build the
        // menu.
        m_bubble->setPayload(QVariant::fromValue(r));
        // For text a left click opens the message menu; a picture bubble instead enlarges on left
        // click and opens the menu on right click.
        connect(m_bubble, &ClickableLabel::clicked, this, &ChatItemWidget::onShowMessageOptMenu);
    } else if (r.msg_type == QLatin1String("gift")) {
        m_bubble->setGift(r.content.gift_img_src, r.content.gift_num);
        m_bubble->setWordWrap(true);
        m_bubble->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_bubble->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        styleLabel(m_bubble, kGiftBubbleName, kGiftBubbleStyle);
    }

    // Shown once its look is chosen: showing polishes it.
    m_bubble->show();

    // Pinned rows never get a time line. Inserting at 0, 1 and 2 puts a 6 px spacing, the time and
    // another 6 px spacing above the row, which moves to index 3.
    if (!r.chat_time.isEmpty() && !r.top) {
        m_time = new QLabel(this);
        m_time->setTextFormat(Qt::PlainText);
        m_time->setText(solvek::shownName(r.chat_time));
        m_time->setAlignment(Qt::AlignCenter);
        styleLabel(m_time, kTimeName, kTimeStyle);
        m_outer->insertSpacing(0, 6);
        m_outer->insertWidget(1, m_time);
        m_outer->insertSpacing(2, 6);
    }

    // The quote is added only for unpinned records, below the bubble after 4 px, and reports
    // paints and layout changes like the other labels.
    if (!r.content.quote_content.isEmpty() && !r.top) {
        m_quote = new MessageLabel(this);
        m_quote->setWordWrap(true);
        m_quote->setAlignment(Qt::AlignLeft);
        m_quote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        styleLabel(m_quote, kQuoteName, kQuoteStyle);
        m_quote->setBubbleColor(QStringLiteral("#292B43"));
        m_quote->setCornerRadius(4);
        // Split only the head that may be shown of the quoted line: it may be a room frame long.
        const QString quoted = solvek::shownText(
            r.content.quote_content, solvek::kMaxShownNameCharacters + 1 + solvek::kMaxShownCharacters);
        // The split is at the first colon: "Ann:hi: there" gives the name "Ann" and the text "hi:
        // there"; with no colon the whole head becomes the name and the text is empty.
        const int colon = quoted.indexOf(QLatin1Char(':'));
        m_quote->setReply(colon < 0 ? quoted : quoted.left(colon), colon < 0 ? QString() : quoted.mid(colon + 1));
        m_quote->show();
        m_content->addSpacing(4);
        m_content->addWidget(m_quote);
        connect(m_quote, &ClickableLabel::paintEventFinished, this, &ChatItemWidget::onLabelPainted);
        connect(m_quote, &MessageLabel::layoutChanged, this, &ChatItemWidget::scheduleHeightUpdate);
    }

    // The name and the bubble report paints and layout changes to the same queued height update as
    // the quote, so each change of theirs can resize the row.
    connect(m_name, &UserWithTagLabel::paintEventFinished, this, &ChatItemWidget::onLabelPainted);
    connect(m_bubble, &ClickableLabel::paintEventFinished, this, &ChatItemWidget::onLabelPainted);
    connect(m_name, &UserWithTagLabel::layoutChanged, this, &ChatItemWidget::scheduleHeightUpdate);
    connect(m_bubble, &MessageLabel::layoutChanged, this, &ChatItemWidget::scheduleHeightUpdate);
    // Sets the first height now, without waiting for a paint.
    updateHeight();
}

// The products are taken in qint64 so large sizes do not overflow int. A non-positive size comes
// back unchanged, and each result side is at least 1.
QSize ChatItemWidget::scaledPictureSize(const QSize& p, bool pinned)
{
    const qint64 w = p.width();
    const qint64 h = p.height();
    if (w <= 0 || h <= 0)
        return p;
    auto size = [](qint64 sw, qint64 sh) { return QSize(int(qMax<qint64>(1, sw)), int(qMax<qint64>(1, sh))); };
    if (pinned) {
        // A pinned picture already within 224 by 60 keeps its size.
        if (w <= kPictureBox && h <= kPinnedPictureHeight)
            return p;
        // E.g. pinned 448x300: height at width 224 is 150, over 60, so width 448*60/300 = 89 gives
        // 89x60; pinned 448x100 gives 224x50.
        const qint64 heightAtBox = h * kPictureBox / w;
        if (heightAtBox > kPinnedPictureHeight)
            return size(w * kPinnedPictureHeight / h, kPinnedPictureHeight);
        return size(kPictureBox, heightAtBox);
    }
    // Only the width is limited here: 448x300 becomes 224x150, while a narrow tall 100x1000
    // picture keeps its size.
    if (w > kPictureBox)
        return size(kPictureBox, h * kPictureBox / w);
    return p;
}

void ChatItemWidget::fillPictureBubble(const ItemChatRecord& r)
{
    qDebug() << "content img:" << solvek::loggableUrl(r.content.img_src);
    // Removes any text the bubble held, so only the picture is shown.
    m_bubble->clearSegments();
    styleLabel(m_bubble, kPictureBubbleName, kPictureBubbleStyle);
    m_bubble->setAlignment(Qt::AlignCenter);
    m_bubble->setPayload(QVariant::fromValue(r));
    connect(m_bubble, &ClickableLabel::clicked, this, [this](QVariant& payload, QMouseEvent*) { onShowBigImage(payload); });
    connect(m_bubble, &ClickableLabel::rightClicked, this, &ChatItemWidget::onShowMessageOptMenu);

    // Until the picture arrives the bubble holds a line-height placeholder.
    QPixmap placeholder(20, 20);
    // The placeholder is white at alpha 40, a faint square until the fetch answers.
    placeholder.fill(QColor(255, 255, 255, 40));
    m_bubble->setPicture(placeholder);
    const bool pinned = r.top;
    // The fetch takes the row as its context object; the callback captures this and the pinned
    // flag by value.
    PictureCache::instance().fetch(
        r.content.img_src, this,
        [this, pinned](const QPixmap& picture) {
            const QSize target = scaledPictureSize(picture.size(), pinned);
            // Scaling ignores aspect because the target already keeps the ratio up to integer
            // rounding; an unchanged size skips scaling.
            const QPixmap scaled = target == picture.size() ? picture
                                                            : picture.scaled(target, Qt::IgnoreAspectRatio,
                                                                             Qt::FastTransformation);
            m_bubble->setPicture(ImageUtils::roundedPixmap(scaled, 6));
        },
        r.wechat_user_space_id);
}

void ChatItemWidget::onLabelPainted(bool)
{
    // Labels report every paint; the row's height is changed afterwards, never inside a paint.
    scheduleHeightUpdate();
}

void ChatItemWidget::scheduleHeightUpdate()
{
    // Many paints in one event-loop turn yield a single update. The flag is cleared before
    // updateHeight runs, so a change during it can queue another.
    if (m_heightUpdatePending)
        return;
    m_heightUpdatePending = true;
    QMetaObject::invokeMethod(this, [this]() {
        m_heightUpdatePending = false;
        updateHeight();
    }, Qt::QueuedConnection);
}

void ChatItemWidget::updateHeight()
{
    // Invalidating first makes sizeHint measure the labels' current content, not a cached layout.
    layout()->invalidate();
    const int h = sizeHint().height();
    // An unchanged height returns here, which ends the loop of a resize causing a paint that
    // schedules another update.
    if (h == m_rowHeight)
        return;
    m_rowHeight = h;
    setFixedHeight(h);
    emit onLoadFinish(h);
}

void ChatItemWidget::mousePressEvent(QMouseEvent* event)
{
    qDebug() << "Mouse Press Event intercepted!";
    // Ignoring the press passes it on to the parent widget, so the list holding the row still
    // receives clicks.
    event->ignore();
}

// ---- menus ---------------------------------------------------------------------------------

QStringList ChatItemWidget::messageMenuEntries(const ItemChatRecord& r)
{
    // The first entry is the pin entry, prefixed with the cancel word when the record is pinned;
    // pictures get no quote entry; delete always comes last. The handlers match on these texts, so
    // both must change together.
    QStringList entries{QStringLiteral("%1置顶").arg(r.top ? QStringLiteral("取消") : QString())};
    if (r.msg_type != QLatin1String("image"))
        entries << QStringLiteral("引用");
    entries << QStringLiteral("删除");
    return entries;
}

QStringList ChatItemWidget::senderMenuEntries(const QJsonObject& d)
{
    // The moderation entries for the sender's state, with the "@TA" entry always last.
    return ViewerModeration::stateEntries(d) << QStringLiteral("@TA");
}

QMenu* ChatItemWidget::prepareMenu(const ItemChatRecord& record, const QStringList& entries)
{
    // Only one menu per row: an open one is closed and the old one is deleted later, after the
    // current event.
    m_current = record;
    if (m_menu) {
        if (m_menu->isVisible())
            m_menu->close();
        m_menu->deleteLater();
    }
    m_menu = ViewerModeration::makeMenu(this, entries);
    return m_menu;
}

void ChatItemWidget::runMenu(const QPoint& globalPos)
{
    // A guarded pointer, so the hook receives null if the menu is deleted first.
    QPointer<QMenu> menu = m_menu;
    hooks().execMenu(menu, globalPos);
}

void ChatItemWidget::onShowMessageOptMenu(QVariant& payload, QMouseEvent* event)
{
    const ItemChatRecord record = payload.value<ItemChatRecord>();
    // Without a mouse event the menu opens at the cursor's current position.
    const QPoint pos = event ? event->globalPos() : QCursor::pos();
    const QStringList entries = messageMenuEntries(record);
    QMenu* menu = prepareMenu(record, entries);
    QPointer<ChatItemWidget> self(this);
    for (QAction* action : menu->actions()) {
        const QString entry = action->text();
        // Each action's slot holds its own copy of the record and checks the guarded row first, so
        // a menu outliving its row does nothing.
        connect(action, &QAction::triggered, this, [self, record, entry]() {
            if (!self)
                return;
            // endsWith matches both the pin entry and its cancel form.
            if (entry.endsWith(QStringLiteral("置顶")))
                self->pinMessage(record, entry);
            else if (entry == QStringLiteral("引用"))
                emit self->onClicked(QStringLiteral("reply"), record);
            else if (entry == QStringLiteral("删除"))
                emit self->onClicked(QStringLiteral("delete"), record);
        });
    }
    runMenu(pos);
}

void ChatItemWidget::pinMessage(const ItemChatRecord& record, const QString& entry)
{
    qDebug() << entry;
    ItemChatRecord target = record;
    if (record.local_seq != -1) {
        // The host's own message carries a local placeholder id until its echo names the
        // server's id; pinning needs the real one, for the request and the room message alike.
        target.id = hooks().serverMessageId ? hooks().serverMessageId(record) : QString();
        // An empty id shows the entry text with the failure word and sends no request.
        if (target.id.isEmpty()) {
            hooks().showStatus(QStringLiteral("%1失败").arg(entry), false, kToastMs);
            return;
        }
    }
    // is_top is 2 for a record that is already pinned and 1 otherwise, so the request toggles the
    // pin.
    const QString body = solvek::FormBody()
                             .add("msg_id", target.id)
                             .add("room_id", target.room_id)
                             .add("is_top", target.top ? "2" : "1")
                             .toString();
    QPointer<ChatItemWidget> self(this);
    NetUtils::getInstance()->postJson(
        API_POST_ROOM_TOP, body,
        [self, target, entry](const QJsonObject&) {
            // The success toast shows even if the row is gone; the "top" signal is emitted only
            // while the row exists, and carries the record's state from before the toggle.
            hooks().showStatus(QStringLiteral("%1成功").arg(entry), true, kToastMs);
            if (self)
                emit self->onClicked(QStringLiteral("top"), target);
        },
        [](const QString& error) { hooks().showStatus(error, false, kToastMs); });
}

void ChatItemWidget::onShowHeadImgOptMenu(QVariant& payload, QMouseEvent* event)
{
    const ItemChatRecord record = payload.value<ItemChatRecord>();
    const QPoint pos = event ? event->globalPos() : QCursor::pos();
    QPointer<ChatItemWidget> self(this);
    // The state is fetched before the menu is built; it opens at the position of the click only
    // when the answer arrives and the row still exists.
    ViewerModeration::requestState(record.room_id, record.wechat_user_space_id, this,
                                   [self, record, pos](const QJsonObject& data) {
                                       if (self)
                                           self->showSenderMenu(record, data, pos);
                                   });
}

void ChatItemWidget::showSenderMenu(const ItemChatRecord& record, const QJsonObject& d, const QPoint& pos)
{
    QMenu* menu = prepareMenu(record, senderMenuEntries(d));
    QPointer<ChatItemWidget> self(this);
    // When the sender is an admin, every entry other than "@TA" only shows a tip.
    const bool isAdmin = d.value("is_admin").toBool();
    for (QAction* action : menu->actions()) {
        const QString entry = action->text();
        connect(action, &QAction::triggered, this, [self, record, entry, isAdmin, d]() {
            if (entry == QStringLiteral("@TA")) {
                if (self)
                    emit self->onClicked(QStringLiteral("at"), record);
                return;
            }
            if (isAdmin) {
                hooks().showTip(QStringLiteral("管理员无需操作"), kToastMs);
                return;
            }
            // The tag entry opens the tag dialog with the tags read from the state answer.
            if (entry == QStringLiteral("打标签")) {
                hooks().openTagDialog(record, parseUserTagList(d.value("tags")));
                return;
            }
            const QString content = ViewerModeration::confirmText(entry, record.from_client_name);
            // The confirmation may outlive the row (the list can be cleared meanwhile): it
            // works on its own copy of the record.
            hooks().confirm(entry, content, [record, entry]() {
                ViewerModeration::send(entry, record.room_id, record.wechat_user_space_id, nullptr);
            });
        });
    }
    runMenu(pos);
}

void ChatItemWidget::onShowBigImage(QVariant& payload)
{
    // Opens the record's full picture address in the big-image hook, not the scaled copy in the
    // bubble.
    hooks().showBigImage(payload.value<ItemChatRecord>().content.img_src);
}
