#pragma once
// The hostile WebSocket peer (support/scripted_ws_peer.py) as a process of the test: started with
// its mode's arguments, it listens on a port of loopback and reports lines ("CALL enterRoom",
// "DROPPED 262144", ...). The process is killed with the object.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class ScriptedWsPeer
{
public:
    ~ScriptedWsPeer();
    // False when the peer did not start listening.
    bool start(const QStringList& args);
    // The http base the loopback channels take (their paths go under it).
    QString base() const { return m_base; }
    // The next line the peer reports, waiting with the event loop running (empty after timeoutMs).
    QByteArray nextLine(int timeoutMs);
    // Skips lines until `line` (true) or until timeoutMs have passed (false).
    bool waitForLine(const QByteArray& line, int timeoutMs);

private:
    QProcess m_proc;
    QString m_base;
};
