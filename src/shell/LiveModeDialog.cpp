/*
 * Lets the host choose how to go live: a room from a list fetched from the service, or a push
 * address typed by hand. The constructor sets up the room combo box and the address edit, then
 * posts a room-list request. One network manager sends every request, and every reply comes back
 * through onReplyFinished, where parseReply sorts it into a room list or a push address. Room
 * lists go through RoomListState, which keeps the combo index to app id map, every room seen by
 * id, and a bounded list of recent rooms. OK either posts a push-address request for the chosen
 * room, whose later reply stores server and key in CDataCenter and emits live_mode_select, or
 * stores a hand-typed address at once.
 */
#include "shell/LiveModeDialog.h"

#include "ui_LiveModeDialog.h"

#include "core/DataCenter.h"
#include "core/FormBody.h"
#include "core/LoginInfo.h"
#include "core/NetUtils.h"
#include "core/ServiceConstants.h"
#include "core/UntrustedText.h"

#include <QComboBox>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const char kPlaceholder[] = "请输入推流地址";
const char kChooseRoom[] = "请选择直播间";

const char kComboEnabledStyle[] =
    "QComboBox {background-color: #FFFFFF; border: 1px solid #EFEFEF; border-radius: 4px; padding-left: 12px;"
    " color: #191919; font-family: Microsoft YaHei; font-size: 14px;}"
    "QComboBox::drop-down {subcontrol-origin: padding; subcontrol-position: top right; width: 40px; border: none;}"
    "QComboBox::down-arrow {image: url(:/images/settings/select.png);}"
    "QComboBox QAbstractItemView {background-color: rgb(240, 240, 240); outline: none; border: none;}"
    "QComboBox QAbstractItemView::item {height: 32px; color: #191919;}"
    "QComboBox QAbstractItemView::item:hover {background-color: rgb(203, 230, 254);}"
    "QComboBox QAbstractItemView::item:selected {background-color: rgb(203, 230, 254);}"
    "QScrollBar:vertical {width: 5px; background: transparent;}"
    "QScrollBar::handle:vertical {background: #9B9797; border-radius: 2px;}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {height: 0px;}";
const char kComboDisabledStyle[] =
    "QComboBox {background-color: #D8D8D8; border: 1px solid #EFEFEF; border-radius: 4px; padding-left: 12px;"
    " color: #999999; font-family: Microsoft YaHei; font-size: 14px;}"
    "QComboBox::drop-down {subcontrol-origin: padding; subcontrol-position: top right; width: 40px; border: none;}"
    "QComboBox::down-arrow {image: url(:/images/settings/select.png);}";
const char kEditEnabledStyle[] =
    "QLineEdit {background-color: #FFFFFF; border: 1px solid #EFEFEF; border-radius: 4px; padding-left: 12px;"
    " color: #191919; font-family: Microsoft YaHei; font-size: 14px;}";
const char kEditDisabledStyle[] =
    "QLineEdit {background-color: #D8D8D8; border: 1px solid #EFEFEF; border-radius: 4px; padding-left: 12px;"
    " color: #999999; font-family: Microsoft YaHei; font-size: 14px;}";

} // namespace

namespace livemode {

// The header must equal kJsonContentType exactly as a string, so a value with an added charset
// parameter or different letter case counts as not JSON.
bool isJsonContentType(const QVariant& contentTypeHeader)
{
    return contentTypeHeader.isValid() && contentTypeHeader.toString() == QLatin1String(kJsonContentType);
}

// Only image/jpeg and image/png count, compared exactly; an absent header gives false.
bool isPictureContentType(const QVariant& contentTypeHeader)
{
    if (!contentTypeHeader.isValid())
        return false;
    const QString type = contentTypeHeader.toString();
    return type == QLatin1String("image/jpeg") || type == QLatin1String("image/png");
}

// Takes a JSON number or a numeric string: 42, "42" and " 42 " all give 42, and 42.9 is cut to 42.
// Booleans, null, objects, arrays and text such as "4x" give the fallback.
qint64 toInt64(const QJsonValue& value, qint64 fallback)
{
    if (value.isDouble()) {
        // A number beyond the 64-bit range has no integer value (the conversion is undefined).
        const double d = value.toDouble();
        // The upper bound is 2^63 and excluded, since 2^63 itself is one past the largest qint64.
        // Writing the test as a negation also sends NaN to the fallback, because every comparison
        // with NaN is false.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return fallback;
        return qint64(d);
    }
    if (value.isString()) {
        bool ok = false;
        // Trimmed first, because toLongLong fails on surrounding blanks.
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

// Checks in a fixed order: unparsable JSON returns the Reply as constructed, a code other than the
// number 200 is Refused, a data object with a non-empty push_url is PushUrl, array data is
// RoomList, and anything else is Other.
Reply parseReply(const QByteArray& body)
{
    Reply out;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isNull())
        return out;
    // A top-level array gives an empty object here, so its code reads as 0 and the reply counts as
    // Refused.
    const QJsonObject obj = doc.object();
    // Only the number 200 counts; "200" as text does not.
    if (obj.value(QLatin1String("code")).toInt() != 200) {
        out.kind = Reply::Refused;
        return out;
    }
    const QJsonValue data = obj.value(QLatin1String("data"));
    const QString pushUrl = data.toObject().value(QLatin1String("push_url")).toString();
    if (!pushUrl.isEmpty()) {
        out.kind = Reply::PushUrl;
        out.pushUrl = pushUrl;
        // app_id goes through toInt64, so it may come as a number or as numeric text.
        out.appId = toInt64(data.toObject().value(QLatin1String("app_id")));
        return out;
    }
    if (data.isArray()) {
        out.kind = Reply::RoomList;
        out.rooms = data.toArray();
        return out;
    }
    out.kind = Reply::Other;
    return out;
}

LiveRoomInfo roomFromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    LiveRoomInfo room;
    room.app_id = toInt64(o.value(QLatin1String("app_id")));
    room.push_app_nick = o.value(QLatin1String("push_app_nick")).toString().toUtf8();
    const QJsonValue liveType = o.value(QLatin1String("live_type"));
    // live_type is taken only when it is a JSON number; text or a missing key gives 0. The
    // nickname and stream name are kept as UTF-8 bytes.
    room.live_type = liveType.isDouble() ? liveType.toInt() : 0;
    room.push_app_stream = o.value(QLatin1String("push_app_stream")).toString().toUtf8();
    return room;
}

// The index map is rebuilt for every list, but roomMap and recentRooms only grow, and a room
// already in roomMap keeps its first-seen data. Example: ids [7, 9, 7] with confirmed 7 give the
// map {0:7, 1:9, 2:7}, add 7 and 9 to roomMap once each, and return 2, the last matching row. The
// result is -1 when no row matches.
int RoomListState::apply(const QList<LiveRoomInfo>& rows, qint64 confirmedAppId)
{
    indexToAppId.clear();
    int current = -1;
    for (int k = 0; k < rows.size(); ++k) {
        const LiveRoomInfo& room = rows[k];
        indexToAppId.insert(k, room.app_id);
        if (!roomMap.contains(room.app_id)) {
            roomMap.insert(room.app_id, room);
            if (recentRooms.size() < kMaxRecentRooms)
                recentRooms.append(room);
        }
        if (room.app_id == confirmedAppId)
            current = k;
    }
    return current;
}

// recentRooms is kept, so the next requestRoomList can still show the earlier rooms while it
// waits.
void RoomListState::clear()
{
    indexToAppId.clear();
    roomMap.clear();
}

} // namespace livemode

LiveModeDialog::LiveModeDialog(QWidget* parent, LoginInfo* loginInfo)
    : QDialog(parent), ui(new Ui::LiveModeDialog), m_loginInfo(loginInfo)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("选择开播方式"));
    // The hint label stays hidden until showHint has something to say.
    ui->label_4->hide();

    // The address edit starts disabled and grey because room mode is the checked choice.
    setEditEnabledLook(false);
    ui->stream_url_edit->setPlaceholderText(QString::fromUtf8(kPlaceholder));
    ui->stream_url_edit->setEnabled(false);

    QComboBox* box = ui->live_room_cbx;
    box->setView(new QListView(box));
    box->setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));
    setComboEnabledLook(true);
    // Editable so the prompt can stand in the box as edit text without being an item.
    box->setEditable(true);
    // Typing in the box shows text only; it never adds a room of its own.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->setEditText(QString::fromUtf8(kChooseRoom));
    box->setEnabled(true);

    ui->room_btn->setChecked(true);
    ui->custom_btn->setChecked(false);

    // Any toggle of room mode turns off editing, which drops the prompt text; the box is enabled
    // and styled only while room mode is checked.
    connect(ui->room_btn, &QAbstractButton::toggled, this, [this](bool checked) {
        ui->live_room_cbx->setEditable(false);
        ui->live_room_cbx->setEnabled(checked);
        setComboEnabledLook(checked);
    });
    // The edit and its look simply follow custom_btn's own checked state.
    connect(ui->custom_btn, &QAbstractButton::toggled, this, [this](bool checked) {
        ui->stream_url_edit->setEnabled(checked);
        setEditEnabledLook(checked);
    });

    m_manager = new QNetworkAccessManager(this);
    // Both kinds of request share this manager, so onReplyFinished tells the replies apart only by
    // their content.
    connect(m_manager, &QNetworkAccessManager::finished, this, &LiveModeDialog::onReplyFinished);

    requestRoomList();

    // Connected only after requestRoomList has put the recent rooms in the box, so the
    // current-index change from adding them does not set m_selectedAppId.
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &LiveModeDialog::handleComboxChanged);
}

LiveModeDialog::~LiveModeDialog()
{
    delete ui;
}

void LiveModeDialog::setComboEnabledLook(bool enabled)
{
    ui->live_room_cbx->setStyleSheet(QString::fromLatin1(enabled ? kComboEnabledStyle : kComboDisabledStyle));
}

void LiveModeDialog::setEditEnabledLook(bool enabled)
{
    ui->stream_url_edit->setStyleSheet(QString::fromLatin1(enabled ? kEditEnabledStyle : kEditDisabledStyle));
}

void LiveModeDialog::showHint(const QString& text)
{
    ui->label_4->setText(text);
    ui->label_4->show();
}

// Forgets the rooms seen and the index map but not the recent rooms. Emptying the box emits index
// -1, which handleComboxChanged turns into no selection.
void LiveModeDialog::clearLists()
{
    m_rooms.clear();
    ui->live_room_cbx->clear();
}

void LiveModeDialog::refreshRoomList()
{
    clearLists();
    requestRoomList();
}

// The token header is added only when login info was given; every request declares a form body and
// gets m_transferTimeoutMs as its transfer timeout.
QNetworkRequest LiveModeDialog::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    if (m_loginInfo)
        request.setRawHeader("openapitoken", m_loginInfo->token);
    // The bodies are forms; saying so spares Qt's guess.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

void LiveModeDialog::requestRoomList()
{
    const QNetworkRequest request = makeRequest(API_GET_ROOM_LIST.toUrl());

    // Until the reply comes, show the rooms of the last list (they are not selectable for OK).
    for (const LiveRoomInfo& room : qAsConst(m_rooms.recentRooms))
        ui->live_room_cbx->addItem(solvek::shownName(QString::fromUtf8(room.push_app_nick)), room.app_id);
    // Emptied so the next reply refills it; apply adds only rooms not yet in roomMap, so after
    // clearLists every listed room counts again, up to the limit.
    m_rooms.recentRooms.clear();

    // Asks for the room list with push_status=1, and the reply body is held to
    // livemode::kMaxReplyBytes.
    solvek::limitReplySize(
        m_manager->post(request, solvek::FormBody().add(QStringLiteral("push_status"), 1).toByteArray()),
        livemode::kMaxReplyBytes);
}

void LiveModeDialog::requestPushUrl(qint64 appId)
{
    // The chosen app id goes in the room_id field, under the same reply size limit.
    solvek::limitReplySize(m_manager->post(makeRequest(API_LIVE_GET_PUSH_URL.toUrl()),
                                           solvek::FormBody().add(QStringLiteral("room_id"), appId).toByteArray()),
                           livemode::kMaxReplyBytes);
}

void LiveModeDialog::handleComboxChanged(int index)
{
    // An index with no row in the map, such as -1 after a clear or a recent room shown before the
    // list arrived, gives -1.
    m_selectedAppId = m_rooms.indexToAppId.value(index, -1);
}

void LiveModeDialog::onReplyFinished(QNetworkReply* reply)
{
    // Errors are only logged, and replies that are not JSON are dropped without a word. The reply
    // is deleted later rather than at once, because it is still in use while the finished signal
    // is being delivered.
    if (reply->error() != QNetworkReply::NoError)
        qDebug() << "Network error:" << solvek::replyError(reply);
    else if (livemode::isJsonContentType(reply->header(QNetworkRequest::ContentTypeHeader)))
        handleRoomListData(reply->readAll());
    reply->deleteLater();
}

void LiveModeDialog::handleRoomListData(const QByteArray& body)
{
    const livemode::Reply parsed = livemode::parseReply(body);
    switch (parsed.kind) {
    case livemode::Reply::Invalid:
        qDebug() << "invalid json data: " << solvek::loggable(body);
        return;
    case livemode::Reply::Refused:
    case livemode::Reply::Other:
        return;
    case livemode::Reply::PushUrl: {
        // An address that does not split into server and key is ignored, and the choice stays
        // pending.
        const livemode::PushAddress address = livemode::splitPushAddress(parsed.pushUrl);
        if (!address.complete)
            return;
        qDebug() << "push_url: " << address.server; // the stream key is a credential
        if (!m_rooms.roomMap.contains(parsed.appId) || parsed.appId != m_confirmedAppId) {
            // An answer for a room that is no longer listed, or a late one for a room the host
            // has since replaced by another choice: the choice stays as it is.
            qDebug() << "getPushUrl error";
            return;
        }
        // Server and key are stored before live_mode_select is emitted, so its receivers can
        // already read them.
        auto store = CDataCenter::getInstance();
        store->pushServer = address.server;
        store->pushKey = address.key;
        // The room info comes from roomMap, so it is the data from the first time that room was
        // seen.
        m_liveRoomInfo = m_rooms.roomMap.value(parsed.appId);
        emit live_mode_select();
        clearLists();
        close();
        return;
    }
    case livemode::Reply::RoomList: {
        QComboBox* box = ui->live_room_cbx;
        // Clearing the box emits index -1 first, so the old selection is dropped before the new
        // rows arrive.
        box->clear();
        QList<LiveRoomInfo> rows;
        for (const QJsonValue& v : parsed.rooms) {
            const LiveRoomInfo room = livemode::roomFromJson(v);
            // Without a positive id a room cannot be asked for its address, and 0 and -1 already
            // mean a custom address and no room here.
            if (room.app_id <= 0) {
                qDebug() << "room without a usable app_id dropped:" << v;
                continue;
            }
            rows.append(room);
        }
        // The row map is filled before the rows, so the box's index changes find their rooms.
        const int current = m_rooms.apply(rows, m_confirmedAppId);
        for (const LiveRoomInfo& room : qAsConst(rows))
            box->addItem(solvek::shownName(QString::fromUtf8(room.push_app_nick)), room.app_id);
        // A confirmed room that is still listed gets its row back, and the change sets
        // m_selectedAppId through the new map.
        if (current >= 0)
            box->setCurrentIndex(current);
        setComboEnabledLook(true);
        return;
    }
    }
}

void LiveModeDialog::on_ok_btn_clicked()
{
    if (ui->room_btn->isChecked()) {
        const int index = ui->live_room_cbx->currentIndex();
        // Falls back to the box's index when no index change was handled, for example when the
        // index did not change.
        if (m_selectedAppId == -1 && m_rooms.indexToAppId.contains(index))
            m_selectedAppId = m_rooms.indexToAppId.value(index);
        // No selection (-1), or a recent room that the fresh list did not include, fails here.
        if (!m_rooms.roomMap.contains(m_selectedAppId)) {
            // Accepting here would count the live mode as chosen with no room behind it.
            showHint(QString::fromUtf8(kChooseRoom));
            return;
        }
        // The reply can arrive only on the event loop after this method returns, so
        // m_confirmedAppId is already set when it does; handleRoomListData drops a push address
        // for any other id.
        requestPushUrl(m_selectedAppId);
        m_confirmedAppId = m_selectedAppId;
        ui->label_4->hide();
        accept();
        return;
    }
    if (ui->custom_btn->isChecked()) {
        // Custom mode drops any room selection.
        m_selectedAppId = -1;
        // Blanks around a pasted address would end up in the stream key and push to another stream.
        const QString text = ui->stream_url_edit->text().trimmed();
        // Split before the emptiness check, but used only once the text has passed it.
        const livemode::PushAddress address = livemode::customPushAddress(text);
        qDebug() << "custom push address:" << solvek::loggable(text.toUtf8());
        // The placeholder text typed in by hand counts as an empty address.
        if (text.isEmpty() || text == QString::fromUtf8(kPlaceholder)) {
            showHint(QString::fromUtf8(kPlaceholder));
            return;
        }
        auto store = CDataCenter::getInstance();
        store->pushServer = address.server;
        store->pushKey = address.key;
        // A room info with fixed values and empty names, so no data from a listed room is carried
        // into custom mode.
        m_liveRoomInfo = LiveRoomInfo{0, -1, QByteArray(), QByteArray()};
        emit live_mode_select();
        // Set to -1 so a late push-address reply for an earlier room fails the check in
        // handleRoomListData.
        m_confirmedAppId = -1;
        ui->label_4->hide();
        accept();
    }
}

// Cancel also forgets the room lists, unlike the close button.
void LiveModeDialog::on_cancel_btn_clicked()
{
    ui->label_4->hide();
    clearLists();
    reject();
}

// Closing keeps the lists, so a reopened dialog can still map its rows to rooms.
void LiveModeDialog::on_close_btn_clicked()
{
    ui->label_4->hide();
    close();
}

void LiveModeDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The offset between the cursor and the dialog's top-left, in global coordinates, keeps
        // the grab point under the cursor. Example: dialog at (200,100), press at (250,110) gives
        // offset (50,10); the cursor at (300,150) then moves the dialog to (250,140).
        m_dragOffset = event->globalPos() - pos();
    }
    QDialog::mousePressEvent(event);
}

void LiveModeDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPos() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void LiveModeDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}
