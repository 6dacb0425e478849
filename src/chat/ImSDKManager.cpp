/*
 * Joins the host to the room's IM group through the SDK and passes on the room's card messages as
 * a signal. InitSdk records the room and posts for IM credentials. If the room is still current
 * when they arrive, onCredentialReply stores the group id, initialises the SDK and logs in. The
 * step callbacks then chain login, search and join; a failed search leads to create, and create
 * leads to join whether or not it succeeded. The manager is a shared instance guarded by
 * g_managerMutex, and its room info is guarded by m_mutex because SDK callbacks and listeners read
 * groupId.
 */
#include "chat/ImSDKManager.h"

#include "core/NetUtils.h"
#include "core/ServiceConstants.h"

#include <QDebug>
#include <QJsonValue>

#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
std::shared_ptr<ImSDKManager> g_manager;
std::mutex g_managerMutex;

constexpr char kCardMarker[] = "\"card_name\":";
// The marker's length without its terminating NUL.
constexpr int kCardMarkerBytes = sizeof(kCardMarker) - 1; // 12

const char* stepLine(int step, bool ok)
{
    // The step numbers match the callbacks built in InitSdk: 0 login, 1 search, 2 create, 3 join.
    switch (step) {
    case 0:
        return ok ? "Login success" : "Login OnError";
    case 1:
        return ok ? "SearchGroup success" : "SearchGroup OnError";
    case 2:
        return ok ? "CreateGroup success;" : "CreateGroup OnError;";
    case 3:
        return ok ? "JoinGroup success" : "JoinGroup OnError";
    default:
        return "";
    }
}

QString text(const V2TIMString& s)
{
    // The length comes from Size, so the text is not cut at the first NUL.
    return QString::fromUtf8(s.CString(), int(s.Size()));
}

// "imSdkAppId" as the SDK takes it: a number in range, else 0.
uint32_t readAppId(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double v = value.toDouble();
    // Written as a negated range test so NaN fails too. Example: 4294967296 or -1 gives 0, and
    // 12.7 is truncated to 12.
    if (!(v >= 0 && v <= double(std::numeric_limits<uint32_t>::max())))
        return 0;
    return uint32_t(v);
}
} // namespace

// ---- step callbacks ----------------------------------------------------------------------------

template <class T> void SvV2TIMCommonCallBack<T>::OnSuccess()
{
    qDebug().noquote() << "SvV2TIMCommonCallBack onSuccess";
    succeeded();
}

template <class T> void SvV2TIMCommonCallBack<T>::OnSuccess(const T&)
{
    succeeded();
}

template <class T> void SvV2TIMCommonCallBack<T>::OnError(int, const V2TIMString& message)
{
    qDebug().noquote() << "SvV2TIMCommonCallBack OnError";
    // The error code is not used; only the message is logged.
    qDebug().noquote().nospace() << "error_message:"
                                 << solvek::loggable(QByteArray(message.CString(), int(message.Size())));
    failed();
}

template <class T> void SvV2TIMCommonCallBack<T>::succeeded()
{
    qDebug().noquote() << stepLine(m_step, true);
    // Step 0 goes to search, while steps 1 and 2 go to join; a finished join ends the chain.
    switch (m_step) {
    case 0:
        ImSDKManager::getInstance()->searchGroup();
        break;
    case 1:
        ImSDKManager::getInstance()->joinGroup();
        break; // whatever the search found
    case 2:
        ImSDKManager::getInstance()->joinGroup();
        break;
    default:
        break;
    }
}

template <class T> void SvV2TIMCommonCallBack<T>::failed()
{
    qDebug().noquote() << stepLine(m_step, false);
    // A failed login or join ends the chain with nothing retried; a failed search creates the
    // group.
    switch (m_step) {
    case 1:
        ImSDKManager::getInstance()->createGroup();
        break;
    case 2:
        ImSDKManager::getInstance()->joinGroup();
        break; // it may exist already
    default:
        break;
    }
}

// Instantiated for each result type the SDK calls used here need.
template class SvV2TIMCommonCallBack<int>;
template class SvV2TIMCommonCallBack<V2TIMString>;
template class SvV2TIMCommonCallBack<TXV2TIMGroupInfoVector>;

// ---- listeners ---------------------------------------------------------------------------------

void SvV2TIMAdvancedMsgListener::OnRecvNewMessage(const V2TIMMessage& message)
{
    qDebug().noquote() << "OnRecvNewMessage";
    // Groups of rooms chosen before stay joined: only the current room's cards become its rows.
    const std::string current = ImSDKManager::getInstance()->groupId();
    // Compared by length and bytes because the SDK's string is not a std::string; with no current
    // group every message is dropped.
    if (current.empty() || current.size() != message.groupID.Size() ||
        std::memcmp(current.data(), message.groupID.CString(), current.size()) != 0) {
        qDebug().noquote() << "OnRecvNewMessage: not the current room's group, dropped";
        return;
    }
    for (size_t i = 0; i < message.elemList.Size(); ++i) {
        const V2TIMElem* elem = message.elemList[i];
        if (!elem)
            continue;
        if (elem->elemType == V2TIM_ELEM_TYPE_TEXT) {
            const auto* t = static_cast<const V2TIMTextElem*>(elem);
            qDebug().noquote().nospace()
                << "V2TIMMessage:" << solvek::loggable(QByteArray(t->text.CString(), int(t->text.Size())));
        } else if (elem->elemType == V2TIM_ELEM_TYPE_CUSTOM) {
            const auto* c = static_cast<const V2TIMCustomElem*>(elem);
            const QByteArray data(reinterpret_cast<const char*>(c->data.Data()), int(c->data.Size()));
            // Only custom elements containing the card marker are emitted; every custom element is
            // logged either way.
            if (data.size() >= kCardMarkerBytes &&
                data.contains(QByteArray::fromRawData(kCardMarker, kCardMarkerBytes)))
                emit sigReceiveNewMessage(data.constData());
            qDebug().noquote().nospace() << "V2TIM_ELEM_TYPE_CUSTOM V2TIMMessage:" << solvek::loggable(data);
        }
    }
}

void LogListener::OnLog(V2TIMLogLevel, const V2TIMString& line)
{
    // The SDK's lines are not ours to vouch for: they may quote frames or sign-in answers.
    qDebug().noquote().nospace() << "logContent:" << solvek::loggableText(text(line));
}

// ---- the manager -------------------------------------------------------------------------------

void ImSDKManager::SafeDeletor::operator()(ImSDKManager* manager) const
{
    // Passed as the shared pointer's deleter in getInstance, so the last owner deletes through it.
    std::fputs("this is safe deleter operator()\n", stdout);
    std::fflush(stdout);
    delete manager;
}

ImSDKManager::~ImSDKManager()
{
    // The SDK logs through our listener from its own thread: it lets go of it before it goes.
    if (m_logListener && m_logSdk && m_logSdk == V2TIMManager::GetInstance())
        m_logSdk->UnInitSDK();
}

std::shared_ptr<ImSDKManager> ImSDKManager::getInstance()
{
    std::lock_guard<std::mutex> lock(g_managerMutex);
    // Created lazily on the first call, under the lock, so concurrent first calls share one
    // instance.
    if (!g_manager)
        g_manager = std::shared_ptr<ImSDKManager>(new ImSDKManager(), SafeDeletor());
    return g_manager;
}

void ImSDKManager::setLoginInfo(LoginInfo* loginInfo)
{
    // A null pointer is ignored, keeping any earlier login.
    if (loginInfo)
        m_loginInfo = loginInfo;
}

void ImSDKManager::setTransport(apitransport::PostJsonFn post)
{
    // An empty function makes InitSdk fall back to the network post.
    m_post = std::move(post);
}

int ImSDKManager::roomId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // 0 or empty until InitSdk has run.
    return m_roomInfo ? m_roomInfo->roomId : 0;
}

std::string ImSDKManager::roomName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_roomInfo ? m_roomInfo->roomName : std::string();
}

std::string ImSDKManager::groupId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_roomInfo ? m_roomInfo->groupId : std::string();
}

void ImSDKManager::InitSdk(const std::string& roomName, int roomId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_roomInfo)
            m_roomInfo = std::make_unique<ImRoomInfo>();
    }
    // Each callback is built once with its step number and reused for every later room.
    if (!m_loginCallback)
        m_loginCallback = std::make_unique<SvV2TIMCommonCallBack<int>>(0);
    if (!m_searchCallback)
        m_searchCallback = std::make_unique<SvV2TIMCommonCallBack<TXV2TIMGroupInfoVector>>(1);
    if (!m_createCallback)
        m_createCallback = std::make_unique<SvV2TIMCommonCallBack<V2TIMString>>(2);
    if (!m_joinCallback)
        m_joinCallback = std::make_unique<SvV2TIMCommonCallBack<int>>(3);
    if (!m_msgListener)
        m_msgListener = std::make_unique<SvV2TIMAdvancedMsgListener>();
    if (!m_sdkListener)
        m_sdkListener = std::make_unique<SdkListener>();

    V2TIMManager* sdk = V2TIMManager::GetInstance();
    sdk->AddSDKListener(m_sdkListener.get());
    sdk->GetMessageManager()->AddAdvancedMsgListener(m_msgListener.get());
    sdk->GetMessageManager()->AddAdvancedMsgListener(m_msgListener.get());

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cards of the room left behind must not pass while the new room's group is not known.
        if (m_roomInfo->roomId != roomId)
            m_roomInfo->groupId.clear();
        m_roomInfo->roomName = roomName;
        m_roomInfo->roomId = roomId;
    }

    // The room is still recorded, but no credentials are asked for.
    if (!m_loginInfo) {
        qDebug() << "ImSDKManager::InitSdk without a signed-in host";
        return;
    }
    const QString body = QStringLiteral("{\"uid\":%1,\"roomId\":%2}").arg(m_loginInfo->uid).arg(roomId);
    const apitransport::PostJsonFn post = m_post ? m_post : apitransport::netPostJson();
    post(
        API_GET_IMSDK_LOGININFO, body,
        [roomId](const QJsonObject& reply) { ImSDKManager::getInstance()->onCredentialReply(roomId, reply); },
        [](const QString&) { qDebug().noquote() << "API_GET_IMSDK_LOGININFO error"; });
}

void ImSDKManager::onCredentialReply(int roomId, const QJsonObject& reply)
{
    const QJsonValue dataValue = reply.value(QLatin1String("data"));
    // A reply without a data object changes nothing, so a cleared group stays cleared.
    if (!dataValue.isObject())
        return;
    const QJsonObject data = dataValue.toObject();
    const uint32_t appId = readAppId(data.value(QLatin1String("imSdkAppId")));
    const QJsonValue group = data.value(QLatin1String("imGroupId"));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another room was chosen meanwhile: its own reply names its group.
        if (!m_roomInfo || m_roomInfo->roomId != roomId) {
            qDebug() << "IM credentials of a room no longer current dropped";
            return;
        }
        // A non-string imGroupId leaves the group empty, which makes search, create and join
        // return early.
        m_roomInfo->groupId = group.isString() ? group.toString().toStdString() : std::string();
    }

    if (!m_logListener)
        m_logListener = std::make_unique<LogListener>();
    V2TIMSDKConfig config;
    config.logLevel = V2TIM_LOG_INFO;
    config.logListener = m_logListener.get();
    V2TIMManager* sdk = V2TIMManager::GetInstance();
    // Recorded so the destructor can detach the log listener from this instance.
    m_logSdk = sdk;
    if (!sdk->InitSDK(appId, config)) {
        qDebug().noquote() << "TIMInit error";
        return;
    }
    const QJsonValue sig = data.value(QLatin1String("sig"));
    const QJsonValue userId = data.value(QLatin1String("imUserId"));
    const std::string sigText = sig.isString() ? sig.toString().toStdString() : std::string();
    const std::string userText = userId.isString() ? userId.toString().toStdString() : std::string();
    // Any status other than logged out skips the login and searches at once.
    if (sdk->GetLoginStatus() == V2TIM_STATUS_LOGOUT)
        sdk->Login(V2TIMString(userText), V2TIMString(sigText), m_loginCallback.get());
    else
        searchGroup();
}

void ImSDKManager::searchGroup()
{
    // Read under the lock on each step, so a step running after a room change uses the new group,
    // or stops when it is cleared.
    const std::string group = groupId();
    if (group.empty())
        return;
    V2TIMGroupSearchParam param;
    param.keywordList.PushBack(V2TIMString(group));
    param.isSearchGroupID = true;
    V2TIMManager::GetInstance()->GetGroupManager()->SearchGroups(param, m_searchCallback.get());
}

void ImSDKManager::createGroup()
{
    const std::string group = groupId();
    if (group.empty())
        return;
    // Creates an AVChatRoom group using the group id as both its id and its name.
    V2TIMManager::GetInstance()->CreateGroup(V2TIMString("AVChatRoom"), V2TIMString(group),
                                             V2TIMString(group), m_createCallback.get());
}

void ImSDKManager::joinGroup()
{
    const std::string group = groupId();
    if (group.empty())
        return;
    V2TIMManager::GetInstance()->JoinGroup(V2TIMString(group), V2TIMString(""), m_joinCallback.get());
}
