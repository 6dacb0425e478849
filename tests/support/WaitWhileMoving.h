#pragma once
// Waits that go on as long as the work they wait for moves (a broadcast's bytes, a peer's output
// or CPU time), and give up only once it has stood still: a busy machine slows the work down, a
// broken program stops it.

#include "support/ProcessMoving.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport
{

// How long a wait on a broadcast goes on with nothing moving before it gives up.
constexpr int kStillMs = 20000;

// Waits until `done()` holds, for as long as `progress()` keeps changing: gives up only once it
// has stood still for `stillMs`. A busy machine slows a broadcast down (its renderer starved,
// fewer frames a second), a broken one stops it. Between two looks it runs `pass` (by default
// the event loop for 50 ms).
inline bool waitWhileMoving(const std::function<bool()>& done, const std::function<qint64()>& progress,
                            int stillMs = kStillMs, const std::function<void()>& pass = {})
{
    qint64 last = progress();
    QElapsedTimer still;
    still.start();
    while (!done()) {
        if (still.elapsed() > stillMs)
            return done();
        if (pass)
            pass();
        else
            QTest::qWait(50);
        const qint64 now = progress();
        if (now != last) {
            last = now;
            still.restart();
        }
    }
    return true;
}

// The CPU time process `pid` has used so far, in clock ticks (its own threads; -1 once gone):
// movement of a peer that works without a word.
inline qint64 processCpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // After the name: the state and ten more fields, then utime and stime.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// Waits for `process` to run its program (fork and exec are slow on a loaded machine), for as
// long as it moves.
inline bool waitForStarted(QProcess& process, int stillMs = kStillMs)
{
    waitWhileMoving([&] { return process.state() != QProcess::Starting; },
                    [&] { return processTreeMoving(process.processId()); }, stillMs,
                    [&] { process.waitForStarted(100); });
    return process.state() == QProcess::Running;
}

// Waits for `process` to end, for as long as it (or a process it started) moves: true once it
// has ended.
inline bool waitForFinished(QProcess& process, int stillMs = kStillMs)
{
    waitWhileMoving([&] { return process.state() == QProcess::NotRunning; },
                    [&] { return processTreeMoving(process.processId()); }, stillMs,
                    [&] { process.waitForFinished(200); });
    return process.state() == QProcess::NotRunning;
}

// Waits until `done()` holds (it reads what `process` said; it should also hold once the process
// has ended), for as long as the process moves.
inline bool waitForOutput(QProcess& process, const std::function<bool()>& done, int stillMs = kStillMs)
{
    return waitWhileMoving(
        done, [&] { return processTreeMoving(process.processId()); }, stillMs,
        [&] { process.waitForReadyRead(100); });
}

} // namespace testsupport
