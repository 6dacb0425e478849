#pragma once
// Keeps watch over an open loopback channel: pings it every interval, and raises lost() once when
// a ping is still unanswered as the next one is due. A peer that has crashed, wedged, or sits in the
// middle of a frame it never finishes answers no ping (a pong cannot overtake a frame), so this is
// how a channel that looks open but carries nothing any more is told apart. The owner closes the
// channel and reports it lost.
//
// Lives on the thread of the socket it watches.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QTimer;
class QWebSocket;

class LoopbackHeartbeat : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackHeartbeat(QObject* parent = nullptr);

    // Takes effect at the next watch(); 0 or less restores kLoopbackPingIntervalMs.
    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    // Starts pinging the (connected) socket; any earlier watch ends.
    void watch(QWebSocket* socket);
    void stop();

signals:
    void lost();

private:
    void beat();

    QTimer* m_timer;
    QPointer<QWebSocket> m_socket;
    QMetaObject::Connection m_pong;
    bool m_awaiting = false; // a ping is out and its pong has not come
    int m_intervalMs;
};
