/*
 * Keeps one row per co-host, keyed by an int space id. It holds the list's layout, the scene
 * centre's tiles, the preview and the cloud mix in step with those rows. Room-channel messages
 * make and remove rows. The real-time room's availability reports update rows and are remembered
 * in m_reported for rows made later. The scene centre reads m_rows directly through the pointer
 * handed over in the constructor. attachList must come before any row is made. A search takes rows
 * out of the layout without deleting them, until showAllRows puts them back.
 */
#include "cohost/CoHostList.h"

#include "chat/RoomProtocol.h"
#include "cohost/ItemConnectMicWidget.h"
#include "cohost/SceneCenterWidget.h"
#include "cohost/TrtcManager.h"
#include "widgets/EmptyListPlaceholder.h"

#include <QDebug>
#include <QJsonArray>
#include <QLayoutItem>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <climits>

CoHostList::CoHostList(SceneCenterWidget* strip, QObject* parent) : QObject(parent), m_strip(strip)
{
    // The strip gets the live map, not a copy, so it sees every insert and removal.
    if (m_strip)
        m_strip->setMicItemMap(&m_rows);
}

CoHostList::~CoHostList()
{
    // The strip outlives nothing of ours: it must not read the map once it is gone.
    if (m_strip)
        m_strip->setMicItemMap(nullptr);
}

void CoHostList::attachList(QVBoxLayout* list, ItemConnectMicWidget* hostRow)
{
    m_list = list;
    m_hostRow = hostRow;
}

ItemConnectMicWidget* CoHostList::row(qint64 id) const
{
    // The id is checked before the cast: 4294967297 would otherwise become key 1.
    return isRowId(id) ? m_rows.value(int(id), nullptr) : nullptr;
}

qint64 CoHostList::readOnlineUserId(const QJsonValue& value)
{
    return RoomProtocol::readLenientId(value);
}

bool CoHostList::isRowId(qint64 id)
{
    return id > 0 && id <= INT_MAX;
}

bool CoHostList::parseCoHostUserId(const char* userId, int* spaceId)
{
    if (!userId)
        return false;
    // Both numbers must be there and fit an int; what follows the second one does not matter.
    static const QRegularExpression pattern(QStringLiteral("^wechat_([+-]?\\d+)_([+-]?\\d+)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(userId));
    if (!m.hasMatch())
        return false;
    bool idOk = false, roomOk = false;
    // A sign is accepted, so a negative id reads here and is rejected by the caller.
    const int id = m.captured(1).toInt(&idOk);
    // The room number is only checked, never kept. For a user id whose numbers are 42 and 7 the
    // result is 42; a room number of 99999999999 fails because it does not fit an int.
    m.captured(2).toInt(&roomOk);
    if (!idOk || !roomOk)
        return false;
    *spaceId = id;
    return true;
}

// ---- the list's layout --------------------------------------------------------------------------

void CoHostList::removeTrailingStretch()
{
    const int last = m_list->count() - 1;
    // Only a spacer at the end is removed, so a new row goes in before the stretch is added back.
    if (last >= 0 && m_list->itemAt(last)->spacerItem())
        delete m_list->takeAt(last);
}

void CoHostList::addTrailingStretch()
{
    m_list->addStretch();
}

void CoHostList::takeOut(QWidget* row)
{
    // removeWidget leaves the row a child of the list's widget, so it is also hidden; otherwise it
    // would keep showing where it was.
    if (m_list)
        m_list->removeWidget(row);
    row->hide();
}

void CoHostList::takeOutAll()
{
    // Empties the layout from the front: stretch items are deleted, while widgets (rows and the
    // placeholder) are only hidden.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->hide();
        delete item;
    }
}

// ---- the room channel ---------------------------------------------------------------------------

void CoHostList::handleTrtcApply(qint64 id, const QString& name, const QString& photo, const QString& trtcTag,
                                 bool apply)
{
    if (!m_list || !isRowId(id) || id == m_hostId || m_rows.contains(int(id)))
        return;
    // A new application lifts an earlier refusal, so the online list may bring the viewer back.
    if (apply)
        m_refused.remove(int(id));
    // A row that arrives while a search shows the placeholder replaces it.
    if (m_placeholder && m_list->indexOf(m_placeholder) >= 0)
        takeOut(m_placeholder);
    removeTrailingStretch();
    // The row takes the new info and deletes it in its destructor; it is made as a co-host row.
    auto* row = new ItemConnectMicWidget(new TrtcMicUserInfo(id, name, photo, trtcTag), apply, true,
                                         m_list->parentWidget());
    m_list->addWidget(row);
    row->show();
    addTrailingStretch();
    m_rows.insert(int(id), row);
    // The real-time room may have reported the co-host before the room channel named it.
    const Reported reported = m_reported.value(int(id));
    // -1 means no report yet, so the row keeps its starting state.
    if (reported.video >= 0)
        row->setCameraState(reported.video == 1);
    if (reported.audio >= 0)
        row->setMicState(reported.audio == 1);
    // Both a refusal and a removal from the row end here.
    connect(row, &ItemConnectMicWidget::removeItem, this, [this, row](int userId) {
        // Refused while pending ("拒绝"): the room is not told, so its list may name the viewer still.
        if (row->agreeButton())
            m_refused.insert(userId);
        handleTrtcRemove_1(userId);
    });
}

void CoHostList::handleTrtcLogin(qint64 id)
{
    if (!isRowId(id))
        return;
    // Joined after all (agreed elsewhere): the list's row stands for a co-host.
    m_refused.remove(int(id));
    // A known row gets its tile. An unknown id makes the room send the online list, and that
    // list's handler makes the row and the tile.
    if (ItemConnectMicWidget* r = row(id)) {
        addTile(r);
        return;
    }
    if (hooks.sendRoomMessage)
        hooks.sendRoomMessage(RoomProtocol::getTrtcOnlineListMessage());
}

void CoHostList::addTile(ItemConnectMicWidget* r)
{
    // With no strip, or when addRemoteUser returns false, the refresh is skipped.
    if (!m_strip || !m_strip->addRemoteUser(r->userInfo()))
        return;
    m_strip->updateRemoteWidgets();
}

bool CoHostList::readOnlineList(const QJsonObject& message, QList<OnlineEntry>* out)
{
    const QJsonValue data = message.value(QLatin1String("data"));
    // Non-array data returns false and leaves out untouched; entries are appended, and the list is
    // never cleared first.
    if (!data.isArray())
        return false;
    for (const QJsonValue& element : data.toArray()) {
        const QJsonObject user = element.toObject();
        OnlineEntry entry;
        // An element that is not an object reads as an empty one, giving id -1, which the handler
        // skips.
        entry.id = readOnlineUserId(user.value(QLatin1String("wechat_user_space_id")));
        entry.name = RoomProtocol::readText(user, QStringLiteral("name"));
        entry.photo = RoomProtocol::readText(user, QStringLiteral("photo"));
        entry.trtcTag = RoomProtocol::readText(user, QStringLiteral("trtc_tag"));
        out->append(entry);
    }
    return true;
}

void CoHostList::handleTrtcOnline(const QJsonObject& message)
{
    QList<OnlineEntry> entries;
    // A list that is not there says nothing about who is connected.
    if (!readOnlineList(message, &entries))
        return;
    QSet<qint64> present;
    for (const OnlineEntry& entry : qAsConst(entries)) {
        const qint64 id = entry.id;
        // Every id counts as present, even one that gets no row.
        present.insert(id);
        if (id == m_hostId || !isRowId(id) || m_rows.contains(int(id)) || m_refused.contains(int(id)))
            continue;
        // Rows from the list are made connected (apply false) and get their tile at once.
        handleTrtcApply(id, entry.name, entry.photo, entry.trtcTag, false);
        qDebug() << "handleTrtcLogin " << id;
        if (ItemConnectMicWidget* r = row(id))
            addTile(r);
    }
    // Keys are copied because removal erases from the map. With rows {5,9} and a list naming 5 and
    // 12, row 12 is made and tiled and row 9 is removed. The host's row is not in the map, so it
    // stays.
    const QList<int> ids = m_rows.keys();
    for (int id : ids)
        if (!present.contains(id))
            handleTrtcRemove_1(id, true);
}

void CoHostList::handleTrtcRemove_1(qint64 id, bool eraseFromMap)
{
    ItemConnectMicWidget* r = row(id);
    if (!r)
        return;
    const int key = int(id);
    if (m_strip)
        m_strip->removeRemoteUser(key);
    if (hooks.cancelPreviewVideo)
        hooks.cancelPreviewVideo(key);
    // The box goes with the co-host whether or not the preview still held its video.
    if (hooks.removeMixBox)
        hooks.removeMixBox(key);
    // With eraseFromMap false, the map keeps its key.
    if (eraseFromMap)
        m_rows.remove(key);
    m_reported.remove(key);
    // Disconnected first, so the row's removeItem can no longer reach this list.
    r->disconnect(this);
    takeOut(r);
    r->deleteLater();
}

void CoHostList::removeAll()
{
    if (hooks.clearPreviewVideos)
        hooks.clearPreviewVideos();
    if (m_strip)
        m_strip->clearRemoteUsers();
    // The map is copied and cleared before any row goes, so the strip and any re-entrant call find
    // no rows.
    const QHash<int, ItemConnectMicWidget*> rows = m_rows;
    m_rows.clear();
    m_reported.clear();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // Unlike handleTrtcRemove_1, this sends each co-host the room's remove message.
        if (hooks.sendRoomMessage)
            hooks.sendRoomMessage(RoomProtocol::trtcRemoveMessage(it.key()));
        // A paused publication would otherwise keep showing the co-host's empty box.
        if (hooks.removeMixBox)
            hooks.removeMixBox(it.key());
        it.value()->disconnect(this);
        takeOut(it.value());
        it.value()->deleteLater();
    }
}

// ---- the real-time room -------------------------------------------------------------------------

void CoHostList::handleRemoteVideoAvailable(const char* userId, bool available)
{
    applyAvailability(userId, available, true);
}

void CoHostList::handleRemoteAudioAvailable(const char* userId, bool available)
{
    applyAvailability(userId, available, false);
}

void CoHostList::applyAvailability(const char* userId, bool available, bool video)
{
    int id = 0;
    if (!parseCoHostUserId(userId, &id) || id <= 0)
        return;
    // The report is kept even when no row exists yet, so handleTrtcApply can start a later row
    // from it.
    ItemConnectMicWidget* r = row(id);
    (video ? m_reported[id].video : m_reported[id].audio) = available ? 1 : 0;
    if (video) {
        // The strip hears the report whether or not a row exists.
        if (m_strip)
            m_strip->handleRemoteVideoAvailable(id, available);
        if (r)
            r->setCameraState(available);
    } else {
        if (m_strip)
            m_strip->handleRemoteAudioAvailable(id, available);
        if (r)
            r->setMicState(available);
    }
}

// ---- search -------------------------------------------------------------------------------------

void CoHostList::searchName(const QString& text)
{
    if (!m_list || text.isEmpty())
        return;
    QList<ItemConnectMicWidget*> rows;
    if (m_hostRow)
        rows << m_hostRow;
    rows << m_rows.values();
    // The host's row is tested too. Rows taken out by an earlier search stay out, so a search only
    // narrows what is listed until showAllRows runs.
    for (ItemConnectMicWidget* r : qAsConst(rows))
        if (!r->userInfo()->name.contains(text, Qt::CaseInsensitive))
            takeOut(r);
    // The count includes the trailing stretch, so a count of 1 means every row was taken out.
    if (m_list->count() > 1)
        return;
    qDebug() << "没有匹配数据";
    // The stretch goes too; the placeholder stands alone.
    takeOutAll();
    if (!m_placeholder) {
        // The placeholder is made once and reused, as a child of the list's widget.
        m_placeholder = new EmptyListPlaceholder(m_list->parentWidget());
        m_placeholder->setObjectName(QStringLiteral("mic_list_empty"));
    }
    m_list->addWidget(m_placeholder);
    m_placeholder->show();
}

void CoHostList::showAllRows()
{
    if (!m_list)
        return;
    // The layout is emptied first, so no row is added twice and the placeholder goes.
    takeOutAll();
    QList<ItemConnectMicWidget*> rows;
    if (m_hostRow)
        rows << m_hostRow;
    rows << m_rows.values();
    for (ItemConnectMicWidget* r : qAsConst(rows)) {
        m_list->addWidget(r);
        r->show();
    }
    // The stretch is put back last, as removeTrailingStretch expects.
    addTrailingStretch();
}
