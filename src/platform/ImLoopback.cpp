/*
 * Implements the messaging-manager interfaces over one WebSocket that an ImLoopbackWorker drives
 * on a dedicated QThread. Calls from any thread build a JSON operation and hand it to post, which
 * starts the worker on first use under m_mutex and queues send onto the worker thread. The worker
 * numbers each operation, keeps its Done in m_pending by seq and holds frames until the socket
 * connects. Incoming results complete the matching Done, and pushed messages go to the listeners
 * through deliver. A dropped socket, a handshake timeout or unanswered pings fail every waiting
 * call. The worker ends through shutdown, the destructor, the application's aboutToQuit or the
 * post routine stopAllWorkers.
 */
#include "platform/ImLoopback.h"

#include "core/NetUtils.h"
#include "core/ServiceConstants.h"
#include "platform/LoopbackHeartbeat.h"
#include "platform/LoopbackUrl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <set>

namespace imloopback
{

QUrl channelUrl(const QString& serviceBase)
{
    return loopbackChannelUrl(serviceBase, QStringLiteral("/loopback/im"));
}

namespace
{
// A missing, null or non-text value gives an empty string, never a number turned into text.
std::string utf8(const QJsonValue& value)
{
    return value.isString() ? value.toString().toStdString() : std::string();
}
} // namespace

// Returns false only when op is not "message". Otherwise it appends to out->elemList without
// clearing it, and it sets absent ids to empty strings.
bool readMessage(const QJsonObject& frame, V2TIMMessage* out)
{
    if (frame.value(QLatin1String("op")).toString() != QLatin1String("message"))
        return false;
    out->groupID = V2TIMString(utf8(frame.value(QLatin1String("groupID"))));
    out->sender = V2TIMString(utf8(frame.value(QLatin1String("sender"))));
    const QJsonArray elems = frame.value(QLatin1String("elems")).toArray();
    // At most kMaxElems elements are read; the rest of the array is skipped without a trace.
    for (int i = 0; i < elems.size() && i < kMaxElems; ++i) {
        const QJsonObject e = elems.at(i).toObject();
        const QJsonValue type = e.value(QLatin1String("type"));
        // The type counts only as a whole JSON number: a text "1" or a number 1.5 both become
        // V2TIM_ELEM_TYPE_NONE.
        const int kind = type.isDouble() ? type.toInt(V2TIM_ELEM_TYPE_NONE) : int(V2TIM_ELEM_TYPE_NONE);
        if (kind == V2TIM_ELEM_TYPE_TEXT) {
            auto text = std::make_unique<V2TIMTextElem>();
            text->text = V2TIMString(utf8(e.value(QLatin1String("text"))));
            out->elemList.PushBack(std::move(text));
        } else if (kind == V2TIM_ELEM_TYPE_CUSTOM) {
            auto custom = std::make_unique<V2TIMCustomElem>();
            // Decoding is strict. Invalid base64 leaves data empty, but the element is still
            // appended, so element positions match the frame.
            const auto decoded =
                QByteArray::fromBase64Encoding(e.value(QLatin1String("data")).toString().toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                custom->data = V2TIMBuffer(reinterpret_cast<const uint8_t*>(decoded.decoded.constData()),
                                           size_t(decoded.decoded.size()));
            out->elemList.PushBack(std::move(custom));
        } else {
            out->elemList.PushBack(std::make_unique<V2TIMElem>(kind));
        }
    }
    return true;
}

// Text that is not a JSON object reads as an empty object and comes back as Other. A result
// without a whole-number seq gets -1, which no waiting call holds because numbering starts at 1. A
// missing or non-numeric code becomes kErrConnection, so it never reads as success.
Frame readFrame(const QString& text)
{
    Frame out;
    const QJsonObject obj = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString op = obj.value(QLatin1String("op")).toString();
    if (op == QLatin1String("result")) {
        out.kind = Frame::Result;
        out.seq = obj.value(QLatin1String("seq")).toInt(-1);
        const QJsonValue code = obj.value(QLatin1String("code"));
        out.code = code.isDouble() ? code.toInt(kErrConnection) : kErrConnection;
        out.desc = obj.value(QLatin1String("desc")).toString();
        out.groups = obj.value(QLatin1String("groups")).toArray();
    } else if (readMessage(obj, &out.message)) {
        out.kind = Frame::Message;
    }
    return out;
}

// Every entry gives one group info in array order. An entry that is not an object, or that lacks a
// text groupID, still gives one, with an empty id.
TXV2TIMGroupInfoVector readGroups(const QJsonArray& groups)
{
    TXV2TIMGroupInfoVector found;
    for (const QJsonValue& g : groups) {
        V2TIMGroupInfo info;
        info.groupID = V2TIMString(g.toObject().value(QLatin1String("groupID")).toString().toStdString());
        found.PushBack(info);
    }
    return found;
}

} // namespace imloopback

using namespace imloopback;

namespace
{

QString text(const V2TIMString& s)
{
    return QString::fromUtf8(s.CString(), int(s.Size()));
}

// Answers a callback of either kind: success with the value (if any), or the error.
template <class Callback, class... Value>
void answer(Callback* callback, int code, const QString& desc, const Value&... value)
{
    if (!callback)
        return;
    // Code 0 is the only success. The value pack is empty for a plain V2TIMCallback, whose
    // OnSuccess then gets no arguments.
    if (code == 0)
        callback->OnSuccess(value...);
    else
        callback->OnError(code, V2TIMString(desc.toStdString()));
}

// How long a stop waits for the worker's thread to end.
constexpr unsigned long kStopWaitMs = 10000;

// Loopbacks whose workers must end before the application object goes.
std::mutex g_liveMutex;
std::set<ImLoopback*> g_live;

// Works on a copy taken under g_liveMutex and shuts the loopbacks down with the mutex released, so
// a stop that waits up to kStopWaitMs does not hold it.
void stopAllWorkers()
{
    std::vector<ImLoopback*> live;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        live.assign(g_live.begin(), g_live.end());
    }
    for (ImLoopback* loopback : live)
        loopback->shutdown();
}

} // namespace

// The channel, on the worker thread: operations waiting for their answer by sequence number, and
// frames written once the socket is open.
class ImLoopbackWorker : public QObject
{
public:
    explicit ImLoopbackWorker(ImLoopback* owner) : m_owner(owner), m_heartbeat(new LoopbackHeartbeat(this))
    {
        connect(m_heartbeat, &LoopbackHeartbeat::lost, this, [this] {
            m_owner->log(V2TIM_LOG_WARN,
                         QStringLiteral("no answer to pings within %1 ms").arg(2 * m_heartbeat->interval()));
            onGone(QStringLiteral("connection lost: pings not answered"));
        });
    }
    ~ImLoopbackWorker() override { close(); }

    // `bound`: how long the answer may take, in milliseconds.
    void send(QJsonObject op, ImLoopback::Done done, int bound)
    {
        // Numbering starts at 1 and rises by one per call on this thread only, so each waiting
        // call has its own key.
        const int seq = m_nextSeq++;
        op.insert(QStringLiteral("seq"), seq);
        m_pending.insert(seq, std::move(done));
        // The bound is on the whole answer: bytes trickling in do not extend it.
        QTimer::singleShot(bound, this, [this, seq, bound] { noAnswer(seq, bound); });
        const QString frame = QString::fromUtf8(QJsonDocument(op).toJson(QJsonDocument::Compact));
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->sendTextMessage(frame);
            return;
        }
        // A socket that is still connecting exists, so the frame is only queued. Three calls made
        // before the handshake open one socket and go out in their order.
        m_unsent << frame;
        if (!m_socket)
            open();
    }

    // Drops the channel; what still waits is not answered (the program is ending).
    void close()
    {
        // Signals are cut before abort, so the abort does not reach onGone and answer the waiting
        // calls.
        if (!m_socket)
            return;
        m_heartbeat->stop();
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
        m_pending.clear();
        m_unsent.clear();
    }

private:
    void open()
    {
        const QUrl url =
            channelUrl(m_owner->m_serviceBase.isEmpty() ? QString(API_HOST_URL) : m_owner->m_serviceBase);
        // The socket is a child of the worker and lives on its thread. The socket itself refuses
        // frames and messages above kMaxIncomingFrameBytes.
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingFrameBytes));
        m_socket->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingFrameBytes));
        connect(m_socket, &QWebSocket::connected, this, &ImLoopbackWorker::onConnected);
        connect(m_socket, &QWebSocket::disconnected, this, [this] { onGone(); });
        connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) {
                    // Only an error that leaves the socket unconnected gives the channel up.
                    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
                        onGone();
                });
        connect(m_socket, &QWebSocket::textMessageReceived, this, &ImLoopbackWorker::onText);
        m_owner->log(V2TIM_LOG_INFO, QStringLiteral("connecting to %1").arg(solvek::loggableUrl(url)));
        if (url.isEmpty()) {
            // No address to go to: fail what waits once this call has returned.
            QMetaObject::invokeMethod(
                this, [this] { onGone(); }, Qt::QueuedConnection);
            // m_socket stays set until the queued onGone runs, so calls made meanwhile are queued
            // and fail together with the first.
            return;
        }
        const int bound = m_owner->m_handshakeTimeoutMs > 0 ? int(m_owner->m_handshakeTimeoutMs)
                                                            : kLoopbackHandshakeTimeoutMs;
        // The socket is the timer's context, so the timer dies with the socket. The captured
        // pointer is only compared: a socket replaced since, or one already open, leaves the timer
        // nothing to do.
        QTimer::singleShot(bound, m_socket, [this, bound, socket = m_socket] {
            if (socket != m_socket || m_open)
                return;
            m_owner->log(V2TIM_LOG_WARN,
                         QStringLiteral("opening handshake not answered within %1 ms").arg(bound));
            onGone(QStringLiteral("opening handshake timed out"));
        });
        m_socket->open(url);
    }

    void onConnected()
    {
        // Queued frames go out in send order, and only then is the channel marked open and the
        // heartbeat started.
        for (const QString& frame : qAsConst(m_unsent))
            m_socket->sendTextMessage(frame);
        m_unsent.clear();
        m_open = true;
        m_heartbeat->setInterval(m_owner->m_pingIntervalMs);
        m_heartbeat->watch(m_socket);
        m_owner->log(V2TIM_LOG_INFO, QStringLiteral("connected"));
        m_owner->notifyConnected(true, QString());
    }

    // `reason`: why the channel is given up, when it is not the socket's own error.
    void onGone(const QString& reason = QString())
    {
        // m_socket is null once the channel has been given up, so the disconnected and error
        // signals of one failure act only once.
        if (!m_socket)
            return;
        const bool wasOpen = m_open;
        m_open = false;
        const QString why = reason.isEmpty()
                                ? solvek::loggableError(m_socket->errorString(), m_socket->requestUrl())
                                : solvek::loggableText(reason);
        m_heartbeat->stop();
        m_socket->disconnect(this);
        m_socket->abort();
        // deleteLater is used rather than delete, since this can run inside one of the socket's
        // own signals.
        m_socket->deleteLater();
        m_socket = nullptr;
        m_unsent.clear();
        m_owner->setStatus(V2TIM_STATUS_LOGOUT);
        m_owner->log(V2TIM_LOG_WARN, QStringLiteral("connection closed: %1").arg(why));
        // A channel that could not be opened and one that was lost alike.
        m_owner->notifyConnected(false, wasOpen ? QStringLiteral("connection lost: %1").arg(why) : why);
        // Answers can no longer come: every waiting call fails, in the order it was made.
        QHash<int, ImLoopback::Done> pending;
        // The map is swapped out first, so a callback that reaches back into the worker, for
        // instance through shutdown clearing m_pending, cannot change the set being walked.
        pending.swap(m_pending);
        QList<int> seqs = pending.keys();
        // QHash order is arbitrary. Sorting gives creation order: waiting seqs 7, 3 and 5 fail as
        // 3, 5, 7.
        std::sort(seqs.begin(), seqs.end());
        for (int seq : seqs)
            pending.value(seq)(kErrConnection, QStringLiteral("connection closed"), QJsonArray());
    }

    // A call still waiting when its bound runs out fails; its answer, if it ever comes, finds no
    // waiting call and is dropped.
    void noAnswer(int seq, int bound)
    {
        // take removes the entry, so a late answer or a later onGone cannot call the same Done
        // again.
        const ImLoopback::Done done = m_pending.take(seq);
        if (!done)
            return;
        m_owner->log(V2TIM_LOG_WARN, QStringLiteral("call %1 not answered within %2 ms").arg(seq).arg(bound));
        done(kErrTimeout, QStringLiteral("no answer within %1 ms").arg(bound), QJsonArray());
    }

    void onText(const QString& text)
    {
        const Frame frame = readFrame(text);
        // A result whose seq no longer waits, for example after its timeout, is dropped; frames of
        // kind Other are ignored.
        if (frame.kind == Frame::Result) {
            const ImLoopback::Done done = m_pending.take(frame.seq);
            if (done)
                done(frame.code, frame.desc, frame.groups);
        } else if (frame.kind == Frame::Message) {
            m_owner->deliver(frame.message);
        }
    }

    ImLoopback* m_owner;
    LoopbackHeartbeat* m_heartbeat;
    QWebSocket* m_socket = nullptr;
    QHash<int, ImLoopback::Done> m_pending;
    QStringList m_unsent;
    bool m_open = false;
    int m_nextSeq = 1;
};

ImLoopback::ImLoopback(const QString& serviceBase) : m_serviceBase(serviceBase)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    g_live.insert(this);
}

// The loopback leaves g_live before the shutdown, so a concurrent stopAllWorkers no longer picks
// it up.
ImLoopback::~ImLoopback()
{
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(this);
    }
    shutdown();
}

namespace
{
template <class T> void addOnce(std::vector<T*>& listeners, T* listener)
{
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}
} // namespace

void ImLoopback::AddSDKListener(V2TIMSDKListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    addOnce(m_sdkListeners, listener);
}

void ImLoopback::AddAdvancedMsgListener(V2TIMAdvancedMsgListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    addOnce(m_msgListeners, listener);
}

bool ImLoopback::InitSDK(uint32_t sdkAppID, const V2TIMSDKConfig& config)
{
    // A zero id is refused before the lock is taken and leaves earlier settings in place. Nothing
    // here opens the channel.
    if (sdkAppID == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_appId = sdkAppID;
    m_logLevel = config.logLevel;
    m_logListener = config.logListener;
    return true;
}

void ImLoopback::UnInitSDK()
{
    // Takes m_logMutex before m_mutex, the order log uses. Once this returns, no OnLog call is
    // running and none reaches the old listener. The worker and other listeners stay.
    std::lock_guard<std::mutex> logLock(m_logMutex); // waits for a line in progress
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logListener = nullptr;
}

V2TIMLoginStatus ImLoopback::GetLoginStatus()
{
    return V2TIMLoginStatus(m_status.load());
}

void ImLoopback::Login(const V2TIMString& userID, const V2TIMString& userSig, V2TIMCallback* callback)
{
    uint32_t appId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        appId = m_appId;
    }
    // Set before posting, so GetLoginStatus reports logging in until the answer, a timeout or a
    // dropped channel replaces the status.
    m_status = V2TIM_STATUS_LOGINING;
    post(QJsonObject{{"op", "login"},
                     {"sdkAppId", qint64(appId)},
                     {"userId", text(userID)},
                     {"userSig", text(userSig)}},
         [this, callback](int code, const QString& desc, const QJsonArray&) {
             // Only code 0 signs in; any failure, kErrTimeout and kErrConnection included, sets
             // logout. callback must stay valid until this runs.
             m_status = code == 0 ? V2TIM_STATUS_LOGINED : V2TIM_STATUS_LOGOUT;
             answer(callback, code, desc);
         });
}

void ImLoopback::SearchGroups(const V2TIMGroupSearchParam& param,
                              V2TIMValueCallback<TXV2TIMGroupInfoVector>* callback)
{
    QJsonArray keywords;
    for (size_t i = 0; i < param.keywordList.Size(); ++i)
        keywords.append(text(param.keywordList[i]));
    post(QJsonObject{{"op", "searchGroups"}, {"keywords", keywords}, {"byGroupId", param.isSearchGroupID}},
         [callback](int code, const QString& desc, const QJsonArray& groups) {
             answer(callback, code, desc, readGroups(groups));
         });
}

void ImLoopback::CreateGroup(const V2TIMString& groupType, const V2TIMString& groupID,
                             const V2TIMString& groupName, V2TIMValueCallback<V2TIMString>* callback)
{
    // The id is copied because the reference argument need not outlive this call. On success the
    // callback gets the requested id back, not one read from the answer.
    const V2TIMString id = groupID;
    post(QJsonObject{{"op", "createGroup"},
                     {"groupType", text(groupType)},
                     {"groupID", text(groupID)},
                     {"groupName", text(groupName)}},
         [callback, id](int code, const QString& desc, const QJsonArray&) {
             answer(callback, code, desc, id);
         });
}

void ImLoopback::JoinGroup(const V2TIMString& groupID, const V2TIMString& message, V2TIMCallback* callback)
{
    post(QJsonObject{{"op", "joinGroup"}, {"groupID", text(groupID)}, {"message", text(message)}},
         [callback](int code, const QString& desc, const QJsonArray&) { answer(callback, code, desc); });
}

void ImLoopback::post(const QJsonObject& op, Done done)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!ensureWorkerLocked()) {
        // The lock is released before done runs, so a callback that calls back into this object
        // does not block on m_mutex, which is not recursive.
        lock.unlock();
        if (op.value(QLatin1String("op")).toString() == QLatin1String("login"))
            m_status = V2TIM_STATUS_LOGOUT;
        done(kErrNoApplication, QStringLiteral("no application"), QJsonArray());
        return;
    }
    ImLoopbackWorker* worker = m_worker;
    const int bound = m_answerTimeoutMs > 0 ? int(m_answerTimeoutMs) : kLoopbackAnswerTimeoutMs;
    // Posted while the lock is held, so the worker cannot be stopped in between.
    QMetaObject::invokeMethod(
        worker,
        [worker, op, bound, done = std::move(done)]() mutable { worker->send(op, std::move(done), bound); },
        Qt::QueuedConnection);
}

// Called with m_mutex held. Starts a worker only when an application object exists and is not the
// one whose quitting ended the last worker; a new application object allows a restart.
bool ImLoopback::ensureWorkerLocked()
{
    if (m_worker)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app == m_quitApp)
        return false;
    m_quitApp = nullptr;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("im-loopback"));
    m_worker = new ImLoopbackWorker(this);
    m_worker->moveToThread(m_thread);
    m_thread->start();
    m_quitConnection =
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { stopWorker(true); });
    // Also when the application object goes without having run its loop (tests).
    qAddPostRoutine(stopAllWorkers);
    return true;
}

void ImLoopback::shutdown()
{
    stopWorker(false);
}

// The pointers are taken and cleared under the lock, so a post made during the stop starts a fresh
// worker. When quitting, m_quitApp keeps the same application from starting one.
void ImLoopback::stopWorker(bool quitting)
{
    QThread* thread;
    ImLoopbackWorker* worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = m_thread;
        worker = m_worker;
        m_thread = nullptr;
        m_worker = nullptr;
        if (quitting)
            m_quitApp = QCoreApplication::instance();
        QObject::disconnect(m_quitConnection);
    }
    m_status = V2TIM_STATUS_LOGOUT;
    if (!thread)
        return;
    // The worker thread cannot wait for its own end, so it closes the channel at once and leaves
    // deleting the worker and the thread to the event loops.
    if (QThread::currentThread() == thread) {
        // From a callback of the worker itself: the thread ends once the callback returns.
        worker->close();
        worker->deleteLater();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    // The channel closes and the thread ends on the thread itself, in that order. The wait is
    // bounded: a thread held inside a log line (its output's lock taken by a stream's owner that
    // never lets it go) must not hold the program's end for good; it is then left to the exit.
    QMetaObject::invokeMethod(worker, [worker] {
        worker->close();
        QThread::currentThread()->quit();
    });
    // On a timeout, the worker and the thread are left allocated. On success, the worker's
    // destructor runs close again, which returns at once because the socket is already gone.
    if (!thread->wait(kStopWaitMs))
        return; // (not logged: a log line could meet the same held lock)
    delete worker;
    delete thread;
}

bool ImLoopback::workerRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_worker != nullptr;
}

QThread* ImLoopback::workerThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread;
}

// Listeners are copied under the lock and called without it, so a listener may add listeners or
// post calls from its callback.
void ImLoopback::deliver(const V2TIMMessage& message)
{
    std::vector<V2TIMAdvancedMsgListener*> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listeners = m_msgListeners;
    }
    for (V2TIMAdvancedMsgListener* listener : listeners)
        listener->OnRecvNewMessage(message);
}

// Uses the same copy-then-call pattern as deliver; every failure reaches the listeners as
// kErrConnection with the reason text.
void ImLoopback::notifyConnected(bool ok, const QString& why)
{
    std::vector<V2TIMSDKListener*> listeners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listeners = m_sdkListeners;
    }
    for (V2TIMSDKListener* listener : listeners) {
        if (ok)
            listener->OnConnectSuccess();
        else
            listener->OnConnectFailed(kErrConnection, V2TIMString(why.toStdString()));
    }
}

void ImLoopback::log(V2TIMLogLevel level, const QString& line)
{
    // Held through the call, so the listener's owner can take it away (UnInitSDK) before it goes.
    std::lock_guard<std::mutex> logLock(m_logMutex);
    V2TIMLogListener* listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (level < m_logLevel)
            return;
        listener = m_logListener;
    }
    if (listener)
        listener->OnLog(level, V2TIMString(line.toStdString()));
}
