/*
 * Implements the real-time room interface against the service simulator's loopback room, over two
 * WebSockets. A JSON control channel on the GUI thread carries each call as an op and matches each
 * answer to a waiting call, in call order. Handshake and answer timeouts and a heartbeat bound
 * that channel, and closing it fails the calls still waiting. Entering a room opens the channel
 * first, and ops made while it connects wait in a list. The entry's answer carries a media token,
 * which opens TrtcMediaSender's binary channel on its own thread. Local frames from libobs threads
 * go into the sender's bounded queue, and remote I420 frames come back as images that an event
 * filter paints into the view widgets.
 */
#include "platform/TrtcLoopback.h"

#include "core/ServiceConstants.h"
#include "platform/LoopbackHeartbeat.h"
#include "platform/LoopbackUrl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QTransform>
#include <QWebSocket>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <deque>

namespace trtcloopback {

// Builds one media message in out. It holds a four-byte tag, kind, stream and a 16-bit id length,
// then a, b and the timestamp little-endian at bytes 8, 12 and 16. The user id and the payload
// follow from kHeaderBytes. out is resized to exactly that total, so a reused buffer carries no
// tail of a longer earlier frame.
void writeFrame(QByteArray& out, quint8 kind, int stream, quint32 a, quint32 b, quint64 timestamp,
                const QByteArray& userId, const char* payload, int payloadBytes)
{
    // The id length field has 16 bits, so a longer id is cut to 65535 bytes and the field says so,
    // keeping reader and writer in step.
    const int idBytes = std::min(userId.size(), 0xFFFF);
    out.resize(kHeaderBytes + idBytes + payloadBytes);
    char* p = out.data();
    std::memcpy(p, "SVMF", 4);
    p[4] = char(kind);
    p[5] = char(stream);
    qToLittleEndian<quint16>(quint16(idBytes), p + 6);
    qToLittleEndian<quint32>(a, p + 8);
    qToLittleEndian<quint32>(b, p + 12);
    qToLittleEndian<quint64>(timestamp, p + 16);
    std::memcpy(p + kHeaderBytes, userId.constData(), size_t(idBytes));
    if (payloadBytes > 0)
        std::memcpy(p + kHeaderBytes + idBytes, payload, size_t(payloadBytes));
}

// Parses the header written by writeFrame. It returns false for a short message, a wrong tag, or
// an id longer than what follows. The payload points into message and is valid only while that
// message lives; stream and timestamp are not read.
bool readMediaFrame(const QByteArray& message, MediaFrame* out)
{
    if (message.size() < kHeaderBytes || !message.startsWith("SVMF"))
        return false;
    const char* p = message.constData();
    const int idBytes = qFromLittleEndian<quint16>(p + 6);
    if (message.size() < kHeaderBytes + idBytes)
        return false;
    out->kind = quint8(p[4]);
    out->a = qFromLittleEndian<quint32>(p + 8);
    out->b = qFromLittleEndian<quint32>(p + 12);
    out->userId = QByteArray(p + kHeaderBytes, idBytes);
    out->payload = p + kHeaderBytes + idBytes;
    out->payloadBytes = message.size() - kHeaderBytes - idBytes;
    return true;
}

QImage i420ToImage(const char* data, int length, int width, int height)
{
    // Odd sides are refused because each chroma sample covers a 2x2 block. The length must match
    // exactly: 640x360 needs 230400 luma bytes plus 2x57600 chroma bytes, 345600 in all.
    if (!data || width <= 0 || height <= 0 || width % 2 || height % 2 || width > kMaxRemoteSide
        || height > kMaxRemoteSide || qint64(length) != qint64(width) * height * 3 / 2)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    const auto* yPlane = reinterpret_cast<const uchar*>(data);
    // U follows the luma plane and V follows U; for 640x360 they start at 230400 and 288000.
    const uchar* uPlane = yPlane + width * height;
    const uchar* vPlane = uPlane + (width / 2) * (height / 2);
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        const uchar* yRow = yPlane + row * width;
        const uchar* uRow = uPlane + (row / 2) * (width / 2);
        const uchar* vRow = vPlane + (row / 2) * (width / 2);
        for (int col = 0; col < width; ++col) {
            // BT.601, limited range, in fixed point.
            const int c = 298 * (yRow[col] - 16);
            const int d = uRow[col / 2] - 128;
            const int e = vRow[col / 2] - 128;
            line[col] = qRgb(clamp((c + 409 * e + 128) >> 8), clamp((c - 100 * d - 208 * e + 128) >> 8),
                             clamp((c + 516 * d + 128) >> 8));
        }
    }
    return image;
}

// The control channel's address under the service base; the media channel uses the same path with
// "/media" appended (see onControlText).
QUrl controlUrl(const QString& serviceBase)
{
    return loopbackChannelUrl(serviceBase, QStringLiteral("/loopback/trtc"));
}

} // namespace trtcloopback

using namespace trtcloopback;

// The media channel on its own thread: a bounded queue of reused buffers filled by any thread,
// drained into the socket only as fast as the network takes it.
class TrtcMediaSender : public QObject
{
    Q_OBJECT
public:
    // Any thread: copies the frame; false when it pushed out (dropped) the oldest.
    void push(quint8 kind, int stream, quint32 a, quint32 b, quint64 timestamp, const char* data, int bytes)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            QByteArray buffer;
            // When the queue is full, the oldest frame's buffer is taken for the new one and
            // counted as dropped, so a slow network loses old frames instead of growing memory.
            // Otherwise the frame gets a buffer from the free list, or a new one if the list is
            // empty.
            if (int(m_queue.size()) >= kQueueFrames) {
                buffer = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_dropped;
            } else if (!m_free.empty()) {
                buffer = std::move(m_free.back());
                m_free.pop_back();
            }
            writeFrame(buffer, kind, stream, a, b, timestamp, QByteArray(), data, bytes);
            m_queue.push_back(std::move(buffer));
            // Counts every frame taken, including those later dropped from a full queue or
            // discarded by close.
            ++m_queued;
            // At most one drain is posted at a time. drain clears the flag when it stops, so the
            // first push after that posts again.
            if (!m_drainPosted) {
                m_drainPosted = true;
                wake = true;
            }
        }
        // Posted outside the lock, queued onto the sender thread where the socket lives.
        if (wake)
            QMetaObject::invokeMethod(this, &TrtcMediaSender::drain, Qt::QueuedConnection);
    }

    quint64 queued() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued;
    }
    quint64 dropped() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dropped;
    }

    // Sender thread.
    void open(const QUrl& url)
    {
        // Any earlier socket and its queued frames go first. The new socket is a child of this
        // object, so it lives on the sender thread. Both connected and bytesWritten run drain:
        // frames pushed while connecting leave once it opens, and a backlog resumes as the network
        // takes it.
        close();
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessage);
        m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessage);
        connect(m_socket, &QWebSocket::connected, this, &TrtcMediaSender::drain);
        connect(m_socket, &QWebSocket::bytesWritten, this, &TrtcMediaSender::drain);
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, &TrtcMediaSender::onBinary);
        m_socket->open(url);
    }

    void close()
    {
        if (m_socket) {
            // Disconnected before the abort, so the abort's signals run neither drain nor
            // onBinary.
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        // Frames of a stay that ended go nowhere.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Queued buffers return to the free list for reuse. m_drainPosted is left alone: a drain
        // already posted runs, finds the queue empty and clears it.
        while (!m_queue.empty()) {
            m_free.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
    }

    void drain()
    {
        // Sends one frame per round while the socket is connected and has less than
        // kMaxUnwrittenBytes unwritten. The frame is taken under the lock but sent outside it, so
        // pushes from libobs threads never wait on the socket.
        for (;;) {
            const bool ready = m_socket && m_socket->state() == QAbstractSocket::ConnectedState
                               && m_socket->bytesToWrite() < kMaxUnwrittenBytes;
            QByteArray buffer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!ready || m_queue.empty()) {
                    // A later push (or the socket's progress) drains again.
                    m_drainPosted = false;
                    return;
                }
                buffer = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_socket->sendBinaryMessage(buffer);
            std::lock_guard<std::mutex> lock(m_mutex);
            // Back to the free list, for a later push to refill.
            m_free.push_back(std::move(buffer));
        }
    }

signals:
    void remoteVideo(const QByteArray& userId, const QImage& image);

private:
    void onBinary(const QByteArray& message)
    {
        MediaFrame frame;
        // Only video frames become images; audio frames and malformed messages are ignored.
        if (!readMediaFrame(message, &frame) || frame.kind != kKindVideo)
            return;
        // Sides are capped at 2^20 before the cast, so a huge value cannot turn negative.
        // i420ToImage then refuses anything over kMaxRemoteSide or with a wrong length.
        const QImage image =
            i420ToImage(frame.payload, frame.payloadBytes, int(std::min<quint32>(frame.a, 1u << 20)),
                        int(std::min<quint32>(frame.b, 1u << 20)));
        // Emitted from the sender thread; TrtcLoopback receives it queued on the GUI thread.
        if (!image.isNull())
            emit remoteVideo(frame.userId, image);
    }

    QWebSocket* m_socket = nullptr;
    mutable std::mutex m_mutex;
    // Frames waiting to be sent, oldest first, never more than kQueueFrames.
    std::deque<QByteArray> m_queue;
    // Buffers already sent or discarded, kept for reuse by push.
    std::vector<QByteArray> m_free;
    // True from the moment a drain is posted until that drain finds nothing more to send.
    bool m_drainPosted = false;
    quint64 m_queued = 0;
    // Frames pushed out of a full queue.
    quint64 m_dropped = 0;
};

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QJsonObject targetJson(const TrtcPublishTarget& target)
{
    QJsonArray urls;
    for (const TrtcPublishCdnUrl& url : target.cdnUrls)
        urls.append(QJsonObject{{"url", text(url.url)}, {"via_service_line", url.viaServiceLine}});
    return QJsonObject{{"mode", target.mode}, {"cdn", urls}};
}

// Unsigned 32-bit values are widened to qint64, so none above 2^31-1 turns negative in the JSON.
QJsonObject encodeJson(const TrtcStreamEncodeParams& p)
{
    return QJsonObject{{"width", qint64(p.videoWidth)},         {"height", qint64(p.videoHeight)},
                       {"fps", qint64(p.videoFps)},             {"gop", qint64(p.videoGop)},
                       {"video_kbps", qint64(p.videoBitrateKbps)}, {"sample_rate", qint64(p.audioSampleRate)},
                       {"channels", qint64(p.audioChannels)},   {"audio_kbps", qint64(p.audioBitrateKbps)},
                       {"audio_codec", qint64(p.audioCodec)},   {"video_codec", qint64(p.videoCodec)}};
}

// Sends each box's user id, room id, rect as [left, top, right, bottom], z, fill mode and stream.
// The background image, placeholder images, per-box background colours and room texts are not
// sent.
QJsonObject mixJson(const TrtcMixConfig& config)
{
    QJsonArray layouts;
    for (const TrtcMixLayout& l : config.layouts) {
        layouts.append(QJsonObject{{"user_id", text(l.user.userId)},
                                   {"room_id", qint64(l.user.roomId)},
                                   {"rect", QJsonArray{l.left, l.top, l.right, l.bottom}},
                                   {"z", l.zOrder},
                                   {"fill_mode", l.fillMode},
                                   {"stream", l.streamType}});
    }
    return QJsonObject{{"background", qint64(config.backgroundColor)}, {"layouts", layouts}};
}

} // namespace

// The handshake bound, the answer bound and the ping interval start from the shared loopback
// constants; the setters below change them.
TrtcLoopback::TrtcLoopback(const QString& serviceBase)
    : m_serviceBase(serviceBase), m_handshakeTimer(new QTimer(this)),
      m_heartbeat(new LoopbackHeartbeat(this)), m_answerTimeoutMs(kLoopbackAnswerTimeoutMs)
{
    m_handshakeTimer->setInterval(kLoopbackHandshakeTimeoutMs);
    m_handshakeTimer->setSingleShot(true);
    // Acts only while the socket is still connecting; a channel that is open or already closed is
    // left alone.
    connect(m_handshakeTimer, &QTimer::timeout, this, [this] {
        if (!m_control || m_control->state() == QAbstractSocket::ConnectedState ||
            m_control->state() == QAbstractSocket::UnconnectedState)
            return;
        qWarning() << "real-time room channel: opening handshake not answered within"
                   << m_handshakeTimer->interval() << "ms";
        m_control->abort(); // reported as closed: an entry waiting for it fails
    });
    connect(m_heartbeat, &LoopbackHeartbeat::lost, this, [this] {
        qWarning() << "real-time room channel: no answer to pings within" << 2 * m_heartbeat->interval()
                   << "ms";
        if (m_control)
            m_control->abort(); // reported as closed: lost
    });
    // The first use may come from a libobs thread; the channels belong to the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

TrtcLoopback::~TrtcLoopback() { shutdown(); }

// Runs once, from the destructor or from aboutToQuit, and ends the object's use for good:
// ensureChannels builds nothing after it.
void TrtcLoopback::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_inRoom = false;
    // Cleared first, so send calls that load it afterwards push nothing.
    m_senderReady = nullptr;
    if (m_senderThread) {
        TrtcMediaSender* sender = m_sender;
        // The sender's socket lives on the sender thread, so it is closed there. This call waits
        // for that before the thread stops and the sender is deleted.
        QMetaObject::invokeMethod(sender, [sender] { sender->close(); }, Qt::BlockingQueuedConnection);
        m_senderThread->quit();
        m_senderThread->wait();
        delete m_sender;
        m_sender = nullptr;
        delete m_senderThread;
        m_senderThread = nullptr;
    }
    m_heartbeat->stop();
    // Waiting calls are dropped unreported. The socket is also disconnected from this object
    // before the abort, so closing at shutdown runs no onControlClosed and tells no receiver of
    // failure.
    m_waiting.clear();
    if (m_control) {
        m_control->disconnect(this);
        // Written out before the abort, so ops already queued on the socket still leave.
        m_control->flush();
        m_control->abort();
        delete m_control;
        m_control = nullptr;
    }
    // detachView removes a widget's filter only when no other view still holds that widget. With
    // two views on one widget, the first detach keeps the filter; the second sees the first view
    // cleared and removes it.
    for (RemoteView& view : m_views)
        detachView(view);
    m_views.clear();
}

// Readable from any thread through the atomic pointer; 0 before the channels exist and after
// shutdown.
quint64 TrtcLoopback::queuedFrames() const
{
    TrtcMediaSender* sender = m_senderReady.load();
    return sender ? sender->queued() : 0;
}

quint64 TrtcLoopback::droppedFrames() const
{
    TrtcMediaSender* sender = m_senderReady.load();
    return sender ? sender->dropped() : 0;
}

void TrtcLoopback::addCallback(TrtcCloudCallback* callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    // Null and an already added receiver are ignored, so each receiver is called once per event.
    if (callback && std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
        m_callbacks.push_back(callback);
}

void TrtcLoopback::removeCallback(TrtcCloudCallback* callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callbacks.erase(std::remove(m_callbacks.begin(), m_callbacks.end(), callback), m_callbacks.end());
}

// Calls each receiver outside the lock, on a snapshot, so a receiver may add or remove receivers
// from within its callback. One added during a round is first called at the next event.
void TrtcLoopback::dispatch(const std::function<void(TrtcCloudCallback*)>& call)
{
    std::vector<TrtcCloudCallback*> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callbacks = m_callbacks;
    }
    for (TrtcCloudCallback* callback : callbacks) {
        {
            // A receiver removed by an earlier one in this round hears nothing more.
            std::lock_guard<std::mutex> lock(m_callbackMutex);
            if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
                continue;
        }
        call(callback);
    }
}

void TrtcLoopback::postToGui(std::function<void()> fn)
{
    // Queued on this object's thread, which is the GUI thread once the constructor has moved it.
    // It runs a callback there from any thread, and only after the current call has returned.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// ---- the control channel ----------------------------------------------------------------------

void TrtcLoopback::ensureChannels()
{
    // Builds the control socket and the media sender thread on first need. After shutdown nothing
    // is built again, so every call that needs a channel does nothing from then on.
    if (m_control || m_shutDown)
        return;
    m_control = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The frame bound is checked at the frame's header, the message bound only once the frame is
    // whole: without the first, a frame announcing a gigabyte is gathered first.
    m_control->setMaxAllowedIncomingMessageSize(kMaxControlMessage);
    m_control->setMaxAllowedIncomingFrameSize(kMaxControlMessage);
    connect(m_control, &QWebSocket::connected, this, &TrtcLoopback::onControlConnected);
    connect(m_control, &QWebSocket::textMessageReceived, this, &TrtcLoopback::onControlText);
    // A refused connection never reports "disconnected": the state is watched instead.
    connect(m_control, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            onControlClosed();
    });

    // The thread and the sender have no parent; shutdown deletes them once the thread has stopped.
    m_senderThread = new QThread;
    m_senderThread->setObjectName(QStringLiteral("trtc-media"));
    m_sender = new TrtcMediaSender;
    m_sender->moveToThread(m_senderThread);
    connect(m_sender, &TrtcMediaSender::remoteVideo, this, &TrtcLoopback::onRemoteVideo, Qt::QueuedConnection);
    m_senderThread->start();
    // Published last, once the sender's thread runs, so a send call never sees a sender whose
    // thread is not running yet.
    m_senderReady = m_sender;

    // Connected after the receivers' own quit handlers (they leave the room first).
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TrtcLoopback::shutdown);
}

bool TrtcLoopback::sendOp(const QJsonObject& op)
{
    // Ops go out only from the GUI thread, on a channel that exists and is not closed. While the
    // channel connects, the op waits in m_pendingOps and counts as sent; it goes out in call order
    // on connect. Ops made before any entry has opened the channel are dropped, though the local
    // state set by the callers below still changes.
    if (QThread::currentThread() != thread() || !m_control)
        return false;
    const QString text = QString::fromUtf8(QJsonDocument(op).toJson(QJsonDocument::Compact));
    if (m_control->state() == QAbstractSocket::ConnectedState) {
        m_control->sendTextMessage(text);
        m_control->flush(); // the last call before a quit must leave too
        return true;
    }
    if (m_control->state() == QAbstractSocket::UnconnectedState)
        return false;
    m_pendingOps << text;
    return true;
}

quint64 TrtcLoopback::request(const QJsonObject& op, const char* answer, const QByteArray& taskId)
{
    Waiting call;
    // Every call gets an id, even one that fails, so an entry can be told apart from a later one.
    call.id = m_nextWaiting++;
    call.answer = QLatin1String(answer);
    call.taskId = taskId;
    // An op that cannot go fails on the next event turn, never inside the caller's own call. By
    // then enterRoom has stored the returned id in m_entryCall, so answerFailed accepts the
    // failure as the current entry's.
    if (!sendOp(op)) {
        // Leaving a room whose channel is gone needs no answer; anything else fails.
        if (call.answer != QLatin1String("onExitRoom"))
            postToGui(
                [this, call] { answerFailed(call, kUnreachableResult, "real-time room channel not open"); });
        return call.id;
    }
    m_waiting << call;
    // The bound is on the whole answer, from the call on: bytes trickling in do not extend it.
    QTimer::singleShot(m_answerTimeoutMs, this, [this, id = call.id] { onNoAnswer(id); });
    return call.id;
}

void TrtcLoopback::onNoAnswer(quint64 id)
{
    // Finds the call by id. A call already answered, or cleared when its channel closed, is gone
    // and needs nothing more.
    const auto it =
        std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting& w) { return w.id == id; });
    if (it == m_waiting.end())
        return; // answered, or failed with its channel
    const Waiting call = *it;
    m_waiting.erase(it);
    qWarning() << "real-time room:" << call.answer << "did not come within" << m_answerTimeoutMs << "ms";
    answerFailed(call, kNoAnswerResult,
                 QByteArray("no answer within ") + QByteArray::number(m_answerTimeoutMs) + " ms");
    // Its answer may still come, and nothing in it would tell it from the next call's. The channel
    // goes, as a deaf one does: the calls still waiting on it fail, and a room entered is lost.
    if (m_control && m_control->state() != QAbstractSocket::UnconnectedState) {
        qWarning() << "real-time room channel closed: an answer did not come in its turn";
        m_control->abort(); // reported as closed (onControlClosed)
    }
}

bool TrtcLoopback::takeAnswer(const QString& ev, const QByteArray& taskId, Waiting* call)
{
    // The service answers calls in the order they were made: the first call waiting for this
    // callback is the one answered. An update's or a stop's answer names its publication, and
    // only a call for that publication takes it.
    const bool named =
        ev == QLatin1String("onUpdatePublishMediaStream") || ev == QLatin1String("onStopPublishMediaStream");
    // For example, with starts A and B waiting, the first start answer goes to A. An update answer
    // for task "t2" skips a waiting update for "t1" and takes the next one for "t2".
    for (int i = 0; i < m_waiting.size(); ++i) {
        const Waiting& w = m_waiting.at(i);
        if (w.answer != ev || (named && w.taskId != taskId))
            continue;
        *call = m_waiting.takeAt(i);
        return true;
    }
    return false;
}

void TrtcLoopback::answerFailed(const Waiting& call, int code, const QByteArray& why)
{
    const QByteArray task = call.taskId;
    if (call.answer == QLatin1String("onEnterRoom")) {
        // For example, an entry with id 3 times out after a new entry with id 5 has begun:
        // m_entryCall is 5, so the old failure is dropped.
        if (!m_entering || call.id != m_entryCall)
            return; // left or entered anew meanwhile: nobody waits for this entry any more
        m_entering = false;
        dispatch([code](TrtcCloudCallback* c) { c->onEnterRoom(code); });
    } else if (call.answer == QLatin1String("onStartPublishMediaStream")) {
        // A start that failed has no task id yet, so the callback gets an empty one.
        dispatch(
            [&](TrtcCloudCallback* c) { c->onStartPublishMediaStream("", code, why.constData(), nullptr); });
    } else if (call.answer == QLatin1String("onUpdatePublishMediaStream")) {
        dispatch([&](TrtcCloudCallback* c) {
            c->onUpdatePublishMediaStream(task.constData(), code, why.constData(), nullptr);
        });
    } else if (call.answer == QLatin1String("onStopPublishMediaStream")) {
        dispatch([&](TrtcCloudCallback* c) {
            c->onStopPublishMediaStream(task.constData(), code, why.constData(), nullptr);
        });
    } else {
        // The room is left here whatever the service says; the reason tells it did not confirm.
        dispatch([code](TrtcCloudCallback* c) { c->onExitRoom(code); });
    }
}

void TrtcLoopback::setHandshakeTimeout(int ms)
{
    // 0 or less restores the default bound.
    m_handshakeTimer->setInterval(ms > 0 ? ms : kLoopbackHandshakeTimeoutMs);
}

void TrtcLoopback::setAnswerTimeout(int ms)
{
    // 0 or less restores the default. Each request reads this value when it arms its own timer, so
    // a change leaves calls already waiting on their old bound.
    m_answerTimeoutMs = ms > 0 ? ms : kLoopbackAnswerTimeoutMs;
}

void TrtcLoopback::setPingInterval(int ms)
{
    m_heartbeat->setInterval(ms);
}

void TrtcLoopback::onControlConnected()
{
    // The handshake is done: the timer stops and the heartbeat starts watching the open socket.
    // Ops made while connecting, the entry among them, go out in the order they were made.
    m_handshakeTimer->stop();
    m_heartbeat->watch(m_control);
    const QStringList ops = m_pendingOps;
    m_pendingOps.clear();
    for (const QString& op : ops)
        m_control->sendTextMessage(op);
    m_control->flush();
}

// Runs on every close: a refused or failed connect, an abort by the handshake timer, the heartbeat
// or onNoAnswer, and a close by the peer. The media channel closes with it. The same socket object
// stays, for a later enterRoom to open again.
void TrtcLoopback::onControlClosed()
{
    m_handshakeTimer->stop();
    m_heartbeat->stop();
    m_pendingOps.clear();
    // Answers can no longer come. An entry fails below; leaving is done with the channel.
    const QList<Waiting> waiting = m_waiting;
    m_waiting.clear();
    // Read and cleared in one step, so a room that was entered is reported lost only once.
    const bool wasInRoom = m_inRoom.exchange(false);
    if (m_sender)
        QMetaObject::invokeMethod(m_sender, [sender = m_sender] { sender->close(); }, Qt::QueuedConnection);
    if (m_entering) {
        m_entering = false;
        qWarning() << "real-time room channel unreachable";
        dispatch([](TrtcCloudCallback* c) { c->onEnterRoom(kUnreachableResult); });
    } else if (wasInRoom) {
        qWarning() << "real-time room channel lost";
        dispatch([](TrtcCloudCallback* c) { c->onError(kUnreachableResult, "real-time room channel lost"); });
    }
    // Entry and exit calls are left out here: the entry was already reported above through
    // m_entering, and an exit needs no answer. Each publication call fails once with
    // kUnreachableResult.
    for (const Waiting& call : waiting) {
        if (call.answer != QLatin1String("onEnterRoom") && call.answer != QLatin1String("onExitRoom"))
            answerFailed(call, kUnreachableResult, "real-time room channel closed");
    }
}

void TrtcLoopback::onControlText(const QString& message)
{
    // A message that is not a JSON object reads as empty: its ev matches no branch and no waiting
    // call. Missing fields read as empty, 0 or false.
    const QJsonObject msg = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString ev = msg.value("ev").toString();
    const QByteArray userId = msg.value("user_id").toString().toUtf8();
    const QByteArray taskId = msg.value("task_id").toString().toUtf8();
    const QByteArray note = msg.value("message").toString().toUtf8();
    const int code = msg.value("code").toInt();
    const bool available = msg.value("available").toBool();
    Waiting call;
    // Taken for every message before the branches, so an answer frees its waiting call even where
    // it is dispatched as a plain event. Events that no call waits for take nothing.
    const bool answers = takeAnswer(ev, taskId, &call);

    if (ev == QLatin1String("onEnterRoom")) {
        // Only the answer to the entry under way enters: that of an entry left before its answer
        // came (or one no call asked for) must not put this one in the room with its media token.
        if (!answers || !m_entering || call.id != m_entryCall) {
            qDebug() << "real-time room: the answer to an entry given up dropped";
            return;
        }
        m_entering = false;
        // A missing result reads as kUnreachableResult, so an answer without one counts as a
        // failed entry.
        const int result = msg.value("result").toInt(kUnreachableResult);
        if (result > 0) {
            m_inRoom = true;
            // Reset for each entry, so each stay reports its first local frame once.
            m_firstLocalFrameSent = false;
            // The media address is the control address with "/media" added to its path and the
            // entry's token as its only query. For example, the path ".../loopback/trtc" becomes
            // ".../loopback/trtc/media".
            QUrl media = m_control->requestUrl();
            media.setPath(media.path() + QStringLiteral("/media"));
            media.setQuery(QStringLiteral("token=") + msg.value("media").toString());
            QMetaObject::invokeMethod(m_sender, [sender = m_sender, media] { sender->open(media); },
                                      Qt::QueuedConnection);
        }
        dispatch([result](TrtcCloudCallback* c) { c->onEnterRoom(result); });
    } else if (ev == QLatin1String("onExitRoom")) {
        // Dispatched whenever it comes, whether or not an exit call still waited for it.
        const int reason = msg.value("reason").toInt();
        dispatch([reason](TrtcCloudCallback* c) { c->onExitRoom(reason); });
    } else if (ev == QLatin1String("onRemoteUserEnterRoom")) {
        dispatch([&](TrtcCloudCallback* c) { c->onRemoteUserEnterRoom(userId.constData()); });
    } else if (ev == QLatin1String("onRemoteUserLeaveRoom")) {
        const int reason = msg.value("reason").toInt();
        dispatch([&](TrtcCloudCallback* c) { c->onRemoteUserLeaveRoom(userId.constData(), reason); });
    } else if (ev == QLatin1String("onUserVideoAvailable")) {
        dispatch([&](TrtcCloudCallback* c) { c->onUserVideoAvailable(userId.constData(), available); });
    } else if (ev == QLatin1String("onUserAudioAvailable")) {
        dispatch([&](TrtcCloudCallback* c) { c->onUserAudioAvailable(userId.constData(), available); });
    } else if (ev == QLatin1String("onStartPublishMediaStream")) {
        dispatch([&](TrtcCloudCallback* c) {
            c->onStartPublishMediaStream(taskId.constData(), code, note.constData(), nullptr);
        });
    } else if (ev == QLatin1String("onUpdatePublishMediaStream")) {
        dispatch([&](TrtcCloudCallback* c) {
            c->onUpdatePublishMediaStream(taskId.constData(), code, note.constData(), nullptr);
        });
    } else if (ev == QLatin1String("onStopPublishMediaStream")) {
        dispatch([&](TrtcCloudCallback* c) {
            c->onStopPublishMediaStream(taskId.constData(), code, note.constData(), nullptr);
        });
    } else if (ev == QLatin1String("onError")) {
        dispatch([&](TrtcCloudCallback* c) { c->onError(code, note.constData()); });
    }
}

// ---- room and publication ---------------------------------------------------------------------

void TrtcLoopback::enterRoom(const TrtcEnterParams& params, int scene)
{
    // The control socket is made once and reused. A closed one is opened again here; one that is
    // connecting or open takes the entry as it is.
    ensureChannels();
    if (!m_control)
        return;
    // A new entry ends any earlier stay at once, so send calls stop pushing until this entry is
    // answered.
    m_inRoom = false;
    m_entering = true;
    if (m_control->state() == QAbstractSocket::UnconnectedState) {
        // An empty service base falls back to API_HOST_URL.
        const QUrl url = controlUrl(m_serviceBase.isEmpty() ? QString(API_HOST_URL) : m_serviceBase);
        // Ops left over from an attempt that never connected are dropped before a fresh open.
        m_pendingOps.clear();
        if (!url.isValid()) {
            m_entering = false;
            // Posted, so the failure reaches receivers after enterRoom has returned.
            postToGui([this] { dispatch([](TrtcCloudCallback* c) { c->onEnterRoom(kUnreachableResult); }); });
            return;
        }
        m_handshakeTimer->start();
        m_control->open(url);
    }
    m_entryCall = request(QJsonObject{{"op", "enterRoom"},
                                      {"sdk_app_id", qint64(params.sdkAppId)},
                                      {"user_id", text(params.userId)},
                                      {"user_sig", text(params.userSig)},
                                      {"room_id", qint64(params.roomId)},
                                      {"role", params.role},
                                      {"scene", scene}},
                          "onEnterRoom");
}

void TrtcLoopback::exitRoom()
{
    // Leaving takes effect here at once: no entry is awaited, send calls stop and the media
    // channel closes. If the answer never comes, answerFailed later reports onExitRoom with
    // kNoAnswerResult.
    m_entering = false;
    m_inRoom = false;
    if (m_sender)
        QMetaObject::invokeMethod(m_sender, [sender = m_sender] { sender->close(); }, Qt::QueuedConnection);
    request(QJsonObject{{"op", "exitRoom"}}, "onExitRoom");
}

void TrtcLoopback::startPublishMediaStream(const TrtcPublishTarget& target, const TrtcStreamEncodeParams& params,
                                           const TrtcMixConfig& config)
{
    request(QJsonObject{{"op", "startPublishMediaStream"},
                        {"target", targetJson(target)},
                        {"encode", encodeJson(params)},
                        {"mix", mixJson(config)}},
            "onStartPublishMediaStream");
}

void TrtcLoopback::updatePublishMediaStream(const std::string& taskId, const TrtcPublishTarget& target,
                                            const TrtcStreamEncodeParams& params, const TrtcMixConfig& config)
{
    request(QJsonObject{{"op", "updatePublishMediaStream"},
                        {"task_id", text(taskId)},
                        {"target", targetJson(target)},
                        {"encode", encodeJson(params)},
                        {"mix", mixJson(config)}},
            "onUpdatePublishMediaStream", QByteArray::fromStdString(taskId));
}

void TrtcLoopback::stopPublishMediaStream(const std::string& taskId)
{
    request(QJsonObject{{"op", "stopPublishMediaStream"}, {"task_id", text(taskId)}},
            "onStopPublishMediaStream", QByteArray::fromStdString(taskId));
}

// ---- local media ------------------------------------------------------------------------------

void TrtcLoopback::setCustomVideoCaptureEnabled(TrtcVideoStreamType stream, bool enabled)
{
    // The flag is set even when the op cannot go out. Send calls check it before they push
    // anything; the audio and mute setters below work the same way.
    m_customVideo = enabled;
    sendOp(QJsonObject{{"op", "setCustomVideoCapture"}, {"stream", int(stream)}, {"enabled", enabled}});
}

void TrtcLoopback::setCustomAudioCaptureEnabled(bool enabled)
{
    m_customAudio = enabled;
    sendOp(QJsonObject{{"op", "setCustomAudioCapture"}, {"enabled", enabled}});
}

void TrtcLoopback::setVideoEncoderParams(const TrtcVideoEncoderParams& params)
{
    sendOp(QJsonObject{{"op", "setVideoEncoderParams"},
                       {"resolution", params.resolution},
                       {"fps", params.fps},
                       {"kbps", params.bitrateKbps}});
}

// Answers success without sending anything to the simulator.
std::string TrtcLoopback::callExperimentalApi(const std::string&) { return "{\"code\":0,\"message\":\"\"}"; }

void TrtcLoopback::muteLocalVideo(TrtcVideoStreamType stream, bool mute)
{
    m_videoMuted = mute;
    sendOp(QJsonObject{{"op", "muteLocalVideo"}, {"stream", int(stream)}, {"mute", mute}});
}

void TrtcLoopback::muteLocalAudio(bool mute)
{
    m_audioMuted = mute;
    sendOp(QJsonObject{{"op", "muteLocalAudio"}, {"mute", mute}});
}

void TrtcLoopback::sendCustomVideoData(TrtcVideoStreamType stream, const TrtcCustomVideoFrame& frame)
{
    // Frames are taken only in a room, with custom video on and unmuted. They must be I420 with
    // sides from 1 to 8192 and an exact length; 1280x720 must be 1382400 bytes. Anything else is
    // dropped silently.
    if (!m_inRoom || !m_customVideo || m_videoMuted || !frame.data || frame.pixelFormat != TrtcPixelFormat_I420
        || frame.width == 0 || frame.height == 0 || frame.width > 8192 || frame.height > 8192
        || quint64(frame.length) != quint64(frame.width) * frame.height * 3 / 2)
        return;
    TrtcMediaSender* sender = m_senderReady.load();
    if (!sender)
        return;
    // push copies the frame into a queue buffer before it returns, so the caller may reuse its own
    // buffer.
    sender->push(kKindVideo, int(stream), frame.width, frame.height, frame.timestamp, frame.data, int(frame.length));
    // The exchange lets exactly one caller, on whatever thread, post onSendFirstLocalVideoFrame
    // for each stay.
    if (!m_firstLocalFrameSent.exchange(true))
        postToGui([this, stream] { dispatch([stream](TrtcCloudCallback* c) { c->onSendFirstLocalVideoFrame(stream); }); });
}

void TrtcLoopback::sendCustomAudioData(const TrtcCustomAudioFrame& frame)
{
    // Takes PCM blocks of up to 1 MiB with at least one channel. The sample rate and channel count
    // travel in the frame's a and b fields, and the stream as 0.
    if (!m_inRoom || !m_customAudio || m_audioMuted || !frame.data || frame.format != TrtcAudioFormat_PCM
        || frame.channels == 0 || frame.length == 0 || frame.length > 1024 * 1024)
        return;
    if (TrtcMediaSender* sender = m_senderReady.load())
        sender->push(kKindAudio, 0, frame.sampleRate, frame.channels, frame.timestamp, frame.data,
                     int(frame.length));
}

// ---- remote views -----------------------------------------------------------------------------

void TrtcLoopback::attachView(RemoteView& view, TrtcViewId id)
{
    // The old widget is released first, so a view moved to another widget stops being painted on
    // the old one.
    detachView(view);
    view.view = id;
    // Null when the id names no widget of this process; frames are still kept for the view but
    // drawn nowhere.
    view.widget = QWidget::find(WId(id));
    if (view.widget) {
        // Paint events of the widget now come to eventFilter, which draws the frame in place of
        // the widget's own painting.
        view.widget->installEventFilter(this);
        view.widget->update();
    }
}

void TrtcLoopback::detachView(RemoteView& view)
{
    // A QPointer, so a widget deleted in the meantime reads as null and is left alone.
    QPointer<QWidget> widget = view.widget;
    view.widget = nullptr;
    if (!widget)
        return;
    bool shared = false;
    for (const RemoteView& other : qAsConst(m_views))
        shared = shared || (&other != &view && other.widget == widget);
    if (!shared)
        widget->removeEventFilter(this);
    // Repainted so it no longer shows this view's frame.
    widget->update();
}

void TrtcLoopback::startRemoteView(const std::string& userId, TrtcVideoStreamType stream, TrtcViewId view)
{
    // Makes the channels, so the sender's remoteVideo is connected before any frame for this view
    // can come.
    ensureChannels();
    // Created on first use. Starting again clears the old frame and asks for a new
    // onFirstVideoFrame.
    RemoteView& remote = m_views[QByteArray::fromStdString(userId)];
    remote.frame = QImage();
    remote.firstFrame = true;
    attachView(remote, view);
    sendOp(QJsonObject{{"op", "startRemoteView"}, {"user_id", text(userId)}, {"stream", int(stream)},
                       {"view", QString::number(quint64(view))}});
}

void TrtcLoopback::updateRemoteView(const std::string& userId, TrtcVideoStreamType stream, TrtcViewId view)
{
    auto it = m_views.find(QByteArray::fromStdString(userId));
    // A user with no view yet is started instead.
    if (it == m_views.end()) {
        startRemoteView(userId, stream, view);
        return;
    }
    attachView(*it, view);
    sendOp(QJsonObject{{"op", "updateRemoteView"}, {"user_id", text(userId)}, {"stream", int(stream)},
                       {"view", QString::number(quint64(view))}});
}

void TrtcLoopback::stopRemoteView(const std::string& userId, TrtcVideoStreamType stream)
{
    auto it = m_views.find(QByteArray::fromStdString(userId));
    if (it != m_views.end()) {
        detachView(*it);
        m_views.erase(it);
    }
    // The op goes out even when no view was known for the user.
    sendOp(QJsonObject{{"op", "stopRemoteView"}, {"user_id", text(userId)}, {"stream", int(stream)}});
}

void TrtcLoopback::setRemoteRenderParams(const std::string& userId, TrtcVideoStreamType stream,
                                         const TrtcRenderParams& params)
{
    const QByteArray id = QByteArray::fromStdString(userId);
    // Kept per user even before a view exists, and read at each paint. A user with no entry paints
    // with the defaults: fit, no rotation, no mirror.
    m_render[id] = params;
    auto it = m_views.find(id);
    if (it != m_views.end() && it->widget)
        it->widget->update();
    sendOp(QJsonObject{{"op", "setRemoteRenderParams"},
                       {"user_id", text(userId)},
                       {"stream", int(stream)},
                       {"rotation", params.rotation},
                       {"fill_mode", params.fillMode},
                       {"mirror_type", params.mirrorType}});
}

void TrtcLoopback::muteRemoteAudio(const std::string& userId, bool mute)
{
    sendOp(QJsonObject{{"op", "muteRemoteAudio"}, {"user_id", text(userId)}, {"mute", mute}});
}

void TrtcLoopback::onRemoteVideo(const QByteArray& userId, const QImage& image)
{
    auto it = m_views.find(userId);
    // Frames for users without a view are dropped.
    if (it == m_views.end())
        return;
    it->frame = image;
    if (it->widget)
        it->widget->update();
    if (it->firstFrame) {
        it->firstFrame = false;
        const int w = image.width(), h = image.height();
        // Reported once per start, with the first frame's size, and always as the main stream.
        dispatch([&](TrtcCloudCallback* c) { c->onFirstVideoFrame(userId.constData(), TrtcVideoStreamType::Big, w, h); });
    }
}

bool TrtcLoopback::eventFilter(QObject* watched, QEvent* event)
{
    // Only paint events are taken. The first view whose widget matches paints it, and returning
    // true skips the widget's own painting.
    if (event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        if (it->widget != watched)
            continue;
        paintView(it->widget, *it, m_render.value(it.key()));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TrtcLoopback::paintView(QWidget* widget, const RemoteView& view, const TrtcRenderParams& params)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), Qt::black);
    if (view.frame.isNull())
        return;
    QImage image = view.frame;
    // Rotation counts quarter turns modulo 4, so 5 turns the picture like 1.
    if (params.rotation & 3)
        image = image.transformed(QTransform().rotate(90.0 * (params.rotation & 3)));
    // Only Enable mirrors; Auto and Disable draw the frame as it came.
    if (params.mirrorType == TrtcVideoMirrorType_Enable)
        image = image.mirrored(true, false);
    const QSizeF area = widget->size();
    const double sx = area.width() / image.width();
    const double sy = area.height() / image.height();
    // For example, 640x360 in a 400x400 widget gives sx=0.625 and sy=1.111. Fit takes 0.625: a
    // 400x225 picture at y=87.5, with black bars above and below. Fill takes 1.111: a 711x400
    // picture at x=-156, with its sides cut off.
    const double scale = params.fillMode == TrtcVideoFillMode_Fill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

#include "TrtcLoopback.moc"
