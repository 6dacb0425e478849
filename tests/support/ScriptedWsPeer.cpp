/*
 * Runs the scripted peer under python3 and reads its reports from stdout one line at a time. start
 * takes the port from the first line, and both waits keep the Qt event loop turning, so the test's
 * own sockets still make progress while it waits.
 */
#include "support/ScriptedWsPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

ScriptedWsPeer::~ScriptedWsPeer()
{
    m_proc.kill();
    m_proc.waitForFinished(5000);
}

bool ScriptedWsPeer::start(const QStringList& args)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start("/usr/bin/python3",
                 QStringList{SOLVEK_SOURCE_DIR "/tests/support/scripted_ws_peer.py"} + args);
    const QByteArray ready = nextLine(10000);
    if (!ready.startsWith("READY "))
        return false;
    m_base = "http://127.0.0.1:" + QString::fromLatin1(ready.mid(6));
    return true;
}

QByteArray ScriptedWsPeer::nextLine(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!m_proc.canReadLine() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        m_proc.waitForReadyRead(20);
    }
    return m_proc.canReadLine() ? m_proc.readLine().trimmed() : QByteArray();
}

bool ScriptedWsPeer::waitForLine(const QByteArray& line, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // Each try gets only the time that is left, so lines that do not match cannot stretch the
        // wait past timeoutMs.
        if (nextLine(int(timeoutMs - t.elapsed())) == line)
            return true;
    }
    return false;
}
