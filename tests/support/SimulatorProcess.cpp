/*
 * Starts sim.py on port 0 with its own temporary data folder and reads the base address from its
 * "READY " line. It then points this process's service override at that address until stop(). Each
 * control call is a blocking HTTP request made through runRequest, which runs a local event loop
 * with a timeout. control and getJson turn the reply into an object, an array or null, and the
 * other helpers read fields out of that.
 */
#include "support/SimulatorProcess.h"

#include "core/ServiceConstants.h"
#include "support/WaitWhileMoving.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

SimulatorProcess::~SimulatorProcess() { stop(); }

bool SimulatorProcess::start(const QStringList& extraArgs)
{
    QStringList args{QStringLiteral(SOLVEK_SOURCE_DIR "/tools/service-sim/sim.py"), QStringLiteral("--port"),
                     QStringLiteral("0"), QStringLiteral("--data"), m_data.path()};
    args += extraArgs;
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.setReadChannel(QProcess::StandardOutput);
    m_proc.start(QStringLiteral("/usr/bin/python3"), args);
    // A loaded machine slows the interpreter's start down; one that stands still has failed.
    if (!testsupport::waitForStarted(m_proc))
        return false;
    QByteArray buf;
    // Output is gathered across polls because the READY line may arrive in pieces. The wait ends
    // once a whole line follows "READY ", or once the process has left the Running state, so a
    // dead interpreter does not keep it waiting.
    const auto ready = [&] {
        buf += m_proc.readAllStandardOutput();
        const int at = buf.indexOf("READY ");
        return (at >= 0 && buf.indexOf('\n', at) > 0) || m_proc.state() != QProcess::Running;
    };
    testsupport::waitForOutput(m_proc, ready);
    const int at = buf.indexOf("READY ");
    if (at >= 0 && buf.indexOf('\n', at) > 0) {
        // The base is the text between "READY " and the newline, trimmed.
        m_base = QString::fromUtf8(buf.mid(at + 6, buf.indexOf('\n', at) - at - 6)).trimmed();
        qputenv("SOLVEK_SERVICE_URL", m_base.toUtf8());
        solvek::setServiceOverride(m_base);
        return true;
    }
    // Reached when the process exited, or the wait ended before a complete READY line arrived.
    // Stderr is read here because the channels are kept separate.
    qWarning("simulator did not start: %s", m_proc.readAllStandardError().constData());
    return false;
}

void SimulatorProcess::stop()
{
    if (m_proc.state() != QProcess::NotRunning) {
        // terminate() comes first so the simulator can exit cleanly; kill() follows only if it is
        // still running after 3 s.
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
    // The override is cleared only while it still points at this simulator, so one set elsewhere
    // since then is left alone.
    if (!m_base.isEmpty() && solvek::serviceOverride() == m_base)
        solvek::setServiceOverride(QString());
    m_base.clear();
}

static QByteArray runRequest(bool post, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                             int* status, int timeoutMs)
{
    QNetworkAccessManager nam;
    QNetworkRequest req(url);
    if (!contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = post ? nam.post(req, body) : nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If no reply arrives in time, this timer ends the loop. isFinished() then tells a timeout
    // (status -1) from an answered request.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray out;
    if (reply->isFinished()) {
        out = reply->readAll();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    } else {
        reply->abort();
        if (status)
            *status = -1;
    }
    delete reply;
    return out;
}

QByteArray SimulatorProcess::httpGet(const QUrl& url, int* status, int timeoutMs)
{
    return runRequest(false, url, QByteArray(), QByteArray(), status, timeoutMs);
}

QByteArray SimulatorProcess::httpPost(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                                      int* status, int timeoutMs)
{
    return runRequest(true, url, body, contentType, status, timeoutMs);
}

QJsonValue SimulatorProcess::control(const QString& path, const QJsonObject& body) const
{
    const QByteArray out = httpPost(QUrl(m_base + path), QJsonDocument(body).toJson(QJsonDocument::Compact),
                                    "application/json");
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue();
}

QJsonValue SimulatorProcess::getJson(const QString& path) const
{
    const QJsonDocument doc = QJsonDocument::fromJson(httpGet(QUrl(m_base + path)));
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue();
}

QJsonArray SimulatorProcess::requests(const QString& path) const
{
    QString p = QStringLiteral("/_sim/requests");
    // The filter is percent-encoded so that a path holding '?', '&' or '/' stays one query value.
    if (!path.isEmpty())
        p += QStringLiteral("?path=") + QString::fromUtf8(QUrl::toPercentEncoding(path));
    return getJson(p).toArray();
}

QJsonArray SimulatorProcess::frames() const { return getJson(QStringLiteral("/_sim/frames")).toArray(); }

QList<QJsonObject> SimulatorProcess::framesOfType(const QString& type) const
{
    QList<QJsonObject> out;
    for (const QJsonValue& f : frames()) {
        // Each frame's "text" holds the raw JSON message. Text that is not a JSON object yields an
        // empty object with no "type", so it is skipped.
        const QJsonObject o =
            QJsonDocument::fromJson(f.toObject().value(QStringLiteral("text")).toString().toUtf8()).object();
        if (o.value(QStringLiteral("type")).toString() == type)
            out << o;
    }
    return out;
}

bool SimulatorProcess::script(const QString& path, const QJsonArray& replies) const
{
    // The result is true only when the simulator answers {"ok": true}. A failed or timed-out
    // request gives null, which reads as false.
    return control(QStringLiteral("/_sim/script"), QJsonObject{{"path", path}, {"replies", replies}})
        .toObject()
        .value("ok")
        .toBool();
}

bool SimulatorProcess::reset() const { return control(QStringLiteral("/_sim/reset")).toObject().value("ok").toBool(); }
bool SimulatorProcess::clearLog() const
{
    return control(QStringLiteral("/_sim/clear-log")).toObject().value("ok").toBool();
}
