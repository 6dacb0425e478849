/*
 * Watches one WebSocket for a silent peer. Each timer beat sends a ping and marks a pong as
 * awaited, and the pong clears the mark. A beat that still finds the mark set stops the watch and
 * emits lost; a socket that is gone or unconnected only stops it. watch first calls stop, so a new
 * socket drops the old pong connection.
 */
#include "platform/LoopbackHeartbeat.h"

#include "platform/LoopbackUrl.h"

#include <QTimer>
#include <QWebSocket>

LoopbackHeartbeat::LoopbackHeartbeat(QObject* parent)
    : QObject(parent), m_timer(new QTimer(this)), m_intervalMs(kLoopbackPingIntervalMs)
{
    connect(m_timer, &QTimer::timeout, this, &LoopbackHeartbeat::beat);
}

void LoopbackHeartbeat::setInterval(int ms)
{
    m_intervalMs = ms > 0 ? ms : kLoopbackPingIntervalMs;
}

void LoopbackHeartbeat::watch(QWebSocket* socket)
{
    stop();
    m_socket = socket;
    if (!socket)
        return;
    m_pong = connect(socket, &QWebSocket::pong, this, [this] { m_awaiting = false; });
    m_timer->start(m_intervalMs);
}

void LoopbackHeartbeat::stop()
{
    m_timer->stop();
    disconnect(m_pong);
    m_socket = nullptr;
    m_awaiting = false;
}

void LoopbackHeartbeat::beat()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        stop();
        return;
    }
    if (m_awaiting) {
        stop();
        emit lost();
        return;
    }
    m_awaiting = true;
    m_socket->ping();
}
