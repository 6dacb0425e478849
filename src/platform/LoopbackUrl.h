#pragma once
// Where a loopback channel of the service simulator lives under the open-API base.

#include <QString>
#include <QUrl>

// An opening handshake not answered by then is given up (the room channel's bound): a peer that
// accepts the connection and never answers would otherwise leave its caller waiting for good.
constexpr int kLoopbackHandshakeTimeoutMs = 30000;
// A call whose answer has not come whole by then, counted from the call, fails as unanswered (the
// bound of the room channel's requests): a peer that answers the handshake and then stays silent,
// or trickles its answer, would otherwise leave its caller waiting for good. An answer that comes
// later is dropped (the IM channel's answers name their call), or never read (the real-time room's
// channel, whose answers mostly do not, is closed at once).
constexpr int kLoopbackAnswerTimeoutMs = 30000;
// An open channel is pinged this often; a ping still unanswered when the next one is due means the
// peer is gone, and the channel is closed as lost (within two intervals).
constexpr int kLoopbackPingIntervalMs = 15000;

// The WebSocket address of `path` under an http(s) base (ws for http, wss for https); an empty
// address for any other base.
QUrl loopbackChannelUrl(const QString& serviceBase, const QString& path);
