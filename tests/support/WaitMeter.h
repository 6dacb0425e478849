#pragma once
// The window's thread's longest time away from its event loop, sampled by a 5 ms timer: a
// decoding (or anything else) run on that thread shows as one long gap. The time the thread waited
// for a core of a loaded machine meanwhile (its run-queue wait, /proc schedstat) is the machine's
// and is left out.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

namespace testsupport {

class WaitMeter
{
public:
    WaitMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 runQueue = runQueueMs();
            m_longest = qMax(m_longest, m_clock.restart() - (runQueue - m_runQueue));
            m_runQueue = runQueue;
        });
        m_runQueue = runQueueMs();
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() { return qMax(m_longest, m_clock.elapsed() - (runQueueMs() - m_runQueue)); }

private:
    // The calling thread's run-queue wait so far, in milliseconds (0 when unreadable).
    static qint64 runQueueMs()
    {
        QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
        return schedstat.open(QIODevice::ReadOnly) ? schedstat.readAll().split(' ').value(1).toLongLong() / 1000000
                                                   : 0;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_runQueue = 0;
};

} // namespace testsupport
