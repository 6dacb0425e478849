#pragma once
// How far another process has got, for waits that give up only once it has stood still: a busy
// machine keeps a process waiting for a core (it is ready, so it has not stood still), a stuck one
// sleeps on a lock, a pipe or a socket for good. Header only and free of QtTest, so that the tour
// (tools/demo-tour) reads its servers the same way.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

namespace testsupport
{

namespace moving_detail
{
inline QByteArray readProc(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace moving_detail

// The movement of process `pid` and of every process it started, still running: its threads' time
// on a core and in the run queue (nanoseconds, /proc schedstat) and the bytes they read and wrote.
// Any change means it moved; -1 once it is gone. The thread `exceptTask` of `pid` (a thread that
// waits on the others, polling meanwhile) is left out, though not the processes it started.
inline qint64 processTreeMoving(qint64 pid, qint64 exceptTask = 0)
{
    using moving_detail::readProc;
    if (pid <= 0 || !QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
        return -1;
    qint64 sum = 0;
    QList<qint64> todo{pid};
    while (!todo.isEmpty()) {
        const qint64 process = todo.takeFirst();
        const QString proc = QStringLiteral("/proc/%1").arg(process);
        const QStringList tasks =
            QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            const QString dir = proc + QStringLiteral("/task/") + task;
            if (process != pid || task.toLongLong() != exceptTask) {
                const QList<QByteArray> sched =
                    readProc(dir + QStringLiteral("/schedstat")).trimmed().split(' ');
                sum += sched.value(0).toLongLong() + sched.value(1).toLongLong();
            }
            for (const QByteArray& child : readProc(dir + QStringLiteral("/children")).split(' '))
                if (child.trimmed().toLongLong() > 0)
                    todo << child.trimmed().toLongLong();
        }
        // Bytes count for the process as a whole: not for the one that waits on the others.
        if (!exceptTask || process != pid)
            for (const QByteArray& line : readProc(proc + QStringLiteral("/io")).split('\n'))
                if (line.startsWith("rchar:") || line.startsWith("wchar:"))
                    sum += line.mid(6).trimmed().toLongLong();
    }
    return sum;
}

// The movement of this process's threads other than the calling one, and of the processes it
// started: the work that the calling thread waits on (a worker thread, a converter, a decoder).
inline qint64 othersMoving()
{
    return processTreeMoving(::getpid(), ::gettid());
}

// The movement of the processes this one started (and theirs), not of this one: a converter or a
// tool the program waits on while its own threads go on with other work.
inline qint64 childrenMoving()
{
    using moving_detail::readProc;
    qint64 sum = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks)
        for (const QByteArray& child :
             readProc(QStringLiteral("/proc/self/task/%1/children").arg(task)).split(' '))
            if (child.trimmed().toLongLong() > 0)
                sum += processTreeMoving(child.trimmed().toLongLong());
    return sum;
}

} // namespace testsupport
