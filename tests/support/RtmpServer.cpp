/*
 * Runs a private nginx with its RTMP module on a loopback port for tests, recording every
 * published stream into the rec folder of a temporary directory. start writes the config and
 * launches nginx, waiting until /proc shows nginx itself listening. If the port was taken, it
 * retries on another. Recordings are found by stream key and waited on until they grow or until
 * nginx closes them. probe reads a file's or stream's layout through ffprobe. kill ends nginx
 * abruptly and holds its port in a RefusedPort, so clients see refused connections until the next
 * start.
 */
#include "support/RtmpServer.h"
#include "support/WaitWhileMoving.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// start refuses to run when this module file is absent.
constexpr char kModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

// Whether process `pid` itself holds a listening TCP socket on `port` (a connection alone could
// reach another process that took the port first).
bool listensOn(qint64 pid, int port)
{
    // Gathers the socket inodes this process holds, from fd links of the form socket:[inode]: mid
    // skips the 8 characters of socket:[ and chopped drops the closing bracket.
    QSet<QString> own;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
        const int open = target.indexOf(QLatin1String("socket:["));
        if (open >= 0)
            own.insert(target.mid(open + 8).chopped(1));
    }
    // This table lists every IPv4 TCP socket in the process's network namespace, so only rows
    // whose inode is in own count.
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (own.isEmpty() || !table.open(QIODevice::ReadOnly))
        return false;
    // The first line is the column header.
    table.readLine();
    while (!table.atEnd()) {
        const QStringList f =
            QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Field 1 is the local address with a hex port, so port 1935 reads as 078F after the
        // colon. Field 3 is the state, where 0A means listening, and field 9 is the inode.
        if (f.size() > 9 && f[1].section(QLatin1Char(':'), 1).toInt(nullptr, 16) == port &&
            f[3] == QLatin1String("0A") && own.contains(f[9]))
            return true;
    }
    return false;
}
} // namespace

RtmpServer::~RtmpServer() { stop(); }

int RtmpServer::freePort()
{
    QTcpServer probe;
    // Port 0 lets the kernel choose. The probe closes on return, so another process may take the
    // port before nginx binds it; start's retries cover that. The result is 0 on failure.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString RtmpServer::url() const { return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_port); }

QString RtmpServer::recordDir() const { return m_dir.filePath(QStringLiteral("rec")); }

bool RtmpServer::start(int port)
{
    if (!m_dir.isValid() || !QFile::exists(QString::fromLatin1(kModule)))
        return false;
    // Releases a port held since kill, so nginx can bind it again.
    m_held.reset();
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral("logs"));
    QDir(root).mkpath(QStringLiteral("rec"));
    // nginx drops to an unprivileged user when started by root: it must still reach the folder.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    // nginx writes the recordings into rec, so that folder is open for writing to everyone.
    QFile::setPermissions(recordDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);

    // An explicit port gets one attempt; port 0 gets five, each on a fresh freePort.
    for (int attempt = 0; attempt < (port ? 1 : 5); ++attempt) {
        m_port = port ? port : freePort();
        const QString conf = root + QStringLiteral("/nginx.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // daemon off keeps nginx as the child that QProcess watches, and master_process off makes
        // a single process serve. The first arg call fills %1 and %2, then the port fills %3 and
        // recordDir fills %4.
        f.write(QStringLiteral("load_module %1;\n"
                               "daemon off;\n"
                               "master_process off;\n"
                               "pid %2/nginx.pid;\n"
                               "error_log %2/logs/error.log info;\n"
                               "events { worker_connections 128; }\n"
                               "rtmp { server { listen 127.0.0.1:%3; chunk_size 4096;\n"
                               "  application live { live on; record all; record_path %4; record_unique on;\n"
                               "    allow publish 127.0.0.1; deny publish all; allow play 127.0.0.1; deny play all; } } }\n")
                    .arg(QString::fromLatin1(kModule), root)
                    .arg(m_port)
                    .arg(recordDir())
                    .toUtf8());
        f.close();
        m_nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -p sets the prefix to the temporary folder, and -e sends errors logged before the config
        // is read to the same log.
        m_nginx.start(QStringLiteral("/usr/sbin/nginx"),
                      {QStringLiteral("-p"), root, QStringLiteral("-c"), conf, QStringLiteral("-e"),
                       root + QStringLiteral("/logs/error.log")});
        if (!testsupport::waitForStarted(m_nginx))
            return false;
        // Until it listens, for as long as it moves: a loaded machine slows its start down.
        bool listening = false;
        testsupport::waitWhileMoving(
            [&] {
                // Checked through /proc rather than by connecting, so a port held by another
                // process is not mistaken for nginx's.
                listening = listensOn(m_nginx.processId(), m_port);
                return listening || m_nginx.state() != QProcess::Running;
            },
            [&] { return testsupport::processTreeMoving(m_nginx.processId()); }, testsupport::kStillMs,
            [] { QThread::msleep(50); });
        if (listening)
            return true;
        stop(); // the port was taken in between, or nginx failed: try another port
    }
    return false;
}

void RtmpServer::stop()
{
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.terminate();
        if (!m_nginx.waitForFinished(5000)) {
            m_nginx.kill();
            m_nginx.waitForFinished(2000);
        }
    }
}

void RtmpServer::kill()
{
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.kill(); // one process (no master/worker split), so this ends the whole server
        m_nginx.waitForFinished(2000);
        // The port stays bound but not listening until the next start or destruction. Clients
        // reconnecting to url are then refused, instead of reaching whatever takes the freed port.
        m_held = std::make_unique<RefusedPort>(m_port);
    }
}

bool RtmpServer::isRunning() const { return m_nginx.state() == QProcess::Running; }

QFileInfoList RtmpServer::recordingsOf(const QString& key) const
{
    // "KEY-<seconds>.flv" (record_unique): "E1" must not take "E12-....flv" for its own.
    static const QRegularExpression unique(QStringLiteral("^-[0-9]+\\.flv$"));
    QFileInfoList own;
    // The glob also matches longer keys with the same prefix; results come in QDir::Time order.
    // The loop keeps only names whose rest after the key is .flv or -digits.flv: for key E1,
    // E1-42.flv stays and E12-42.flv goes.
    const QFileInfoList files = QDir(recordDir()).entryInfoList({key + QStringLiteral("*.flv")}, QDir::Files,
                                                                 QDir::Time);
    for (const QFileInfo& f : files) {
        const QString rest = f.fileName().mid(key.size());
        if (rest == QLatin1String(".flv") || unique.match(rest).hasMatch())
            own << f;
    }
    return own;
}

QString RtmpServer::recordingOf(const QString& key) const
{
    const QFileInfoList files = recordingsOf(key);
    // The first of recordingsOf in QDir::Time order, or an empty string when there is none.
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

bool RtmpServer::waitForRecording(const QString& key, qint64 minBytes, int stillMs) const
{
    return testsupport::waitWhileMoving(
        [&] {
            const QString file = recordingOf(key);
            return !file.isEmpty() && QFileInfo(file).size() >= minBytes;
        },
        [&] {
            const QString file = recordingOf(key);
            // The file's size is added to nginx's movement, so a growing recording also keeps the
            // wait going; each poll sleeps 100 ms.
            return testsupport::processTreeMoving(m_nginx.processId()) +
                   (file.isEmpty() ? 0 : QFileInfo(file).size());
        },
        stillMs, [] { QThread::msleep(100); });
}

bool RtmpServer::waitForRecordingClosed(const QString& file, int stillMs) const
{
    // Resolved once up front. canonicalFilePath gives an empty string for a missing file, and the
    // call then returns false whatever the wait did.
    const QString target = QFileInfo(file).canonicalFilePath();
    const QString fds = QStringLiteral("/proc/%1/fd").arg(m_nginx.processId());
    // The file counts as closed when no open descriptor of nginx links to it. Once nginx is gone,
    // its fd folder lists nothing, so the file counts as closed then too.
    const auto closed = [&] {
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System))
            if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd) == target)
                return false;
        return true;
    };
    return testsupport::waitWhileMoving(
               closed, [&] { return testsupport::processTreeMoving(m_nginx.processId()); }, stillMs,
               [] { QThread::msleep(100); }) &&
           !target.isEmpty();
}

QJsonArray RtmpServer::probe(const QString& input, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels"),
             QStringLiteral("-of"), QStringLiteral("json"), input});
    // ffprobe may take long on a loaded machine: it gives up once its CPU time stood still that long.
    QElapsedTimer still;
    still.start();
    // Any reading other than -2 restarts the timer on the first round.
    qint64 cpu = -2;
    // Each round waits up to 200 ms. The state check ends the loop when ffprobe never started or
    // has already exited.
    while (!p.waitForFinished(200) && p.state() != QProcess::NotRunning) {
        const qint64 now = testsupport::processCpuTicks(p.processId());
        if (now != cpu) {
            cpu = now;
            still.restart();
        } else if (still.elapsed() > timeoutMs) {
            p.kill();
            p.waitForFinished(1000);
            return {};
        }
    }
    // Output that cannot be parsed, or has no streams key, yields an empty array.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("streams")).toArray();
}

RefusedPort::RefusedPort(int port)
{
    // No SO_REUSEADDR: nobody else may bind the port while it is held.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // The socket is bound to the loopback but never listens, so connections to the port are
    // refused.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    // getsockname reads back the bound port, which is the kernel's choice when port is 0. If bind
    // or getsockname fails, m_port is left unchanged.
    socklen_t length = sizeof(address);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

RefusedPort::~RefusedPort()
{
    // Closing the socket frees the port.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString RefusedPort::rtmpUrl() const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_port);
}
