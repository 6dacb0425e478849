/*
 * Controls the nginx instance that serves the drill's RTMP port. kill stops whichever server is
 * current: a child started here, or else the launcher's process by its id. start launches nginx in
 * a QProcess on the same prefix and config and returns before it listens. Callers therefore poll
 * accepting, which tries a plain TCP connect, and can use moving to tell a slow start from a stuck
 * one.
 */
#include "IngestServer.h"

#include "support/ProcessMoving.h"

#include <QDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tour {

IngestServer::IngestServer(const QString& dir, qint64 pid, int port, QObject* parent)
    : QObject(parent), m_dir(dir), m_pid(pid), m_port(port)
{
}

IngestServer::~IngestServer()
{
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.kill();
        m_nginx.waitForFinished(2000);
    }
}

bool IngestServer::kill()
{
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.kill(); // one process (no master/worker split)
        m_nginx.waitForFinished(2000);
        return true;
    }
    // The launcher's id is used only while no child runs, and it is cleared after one signal, so a
    // second kill returns false instead of signalling the same id again.
    if (m_pid <= 0)
        return false;
    const bool sent = ::kill(pid_t(m_pid), SIGKILL) == 0;
    m_pid = 0;
    return sent;
}

bool IngestServer::start()
{
    if (m_nginx.state() != QProcess::NotRunning)
        return false;
    const QDir dir(m_dir);
    // Errors go to this program's stderr and standard output is discarded, so neither channel
    // fills up unread.
    m_nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_nginx.setStandardOutputFile(QProcess::nullDevice());
    m_nginx.start(QStringLiteral("/usr/sbin/nginx"),
                  {QStringLiteral("-p"), m_dir, QStringLiteral("-c"), dir.filePath(QStringLiteral("nginx.conf")),
                   QStringLiteral("-e"), dir.filePath(QStringLiteral("logs/error.log"))});
    return true; // it runs once it is started; IngestServer::accepting says when
}

qint64 IngestServer::moving() const
{
    return testsupport::processTreeMoving(m_nginx.processId());
}

bool IngestServer::accepting() const
{
    // A loopback connect is answered at once, taken or refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Succeeds only if something listens on the loopback port right now; a refusal fails at once.
    const bool taken = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return taken;
}

} // namespace tour
