#pragma once
// What the processes of one conversion have used of the machine's processors, looked at from
// outside now and then (BoundedProcess, see DocumentSandbox): their CPU time together, the ended
// ones included, and how long the conversion waited for a processor it was kept from.
//
// CPU time: each process's own time and what the processes it waited for used (the kernel adds an
// ended child's time to the parent that reaps it; the supervisor reaps every orphan), and,
// for a process whose parent never waits for it (its SIGCHLD ignored), what it had used when it
// was last seen. The larger of the two sums is taken: neither counts more than was used. Only a
// process whose parent ignores SIGCHLD goes partly uncounted: the kernel discards its time as it
// ends, so what it used after the last look (all of it, when it lived between two) is counted
// nowhere. Where a cgroup counts the conversion's time, its count is taken instead
// (BoundedProcess).
//
// Open files: what all of them hold open at a look, each socket and pipe among them with its
// buffers in the kernel.
//
// Waiting: a conversion runs below everything else of the machine's (see DocumentSandbox), so on
// a busy machine its threads wait for a processor, and its time-out does not count the time it
// was held back. Only the machine's holding back is left out, never a wait the conversion arranged
// for itself: between two looks, what is counted is the wait of its one busiest thread (the one
// that ran and waited the longest), not the sum over its threads, which threads queued on one
// another would grow past the time that passed. Its own threads can make that one thread wait
// only by keeping every processor it may use busy meanwhile (pinning them to fewer is refused,
// see ConversionFilter), which its CPU time pays for. The kernel adds a thread's wait to its count
// only once the thread runs again: a thread runnable at two looks that did not run in between has
// waited all that time, and is counted so at once (and not again when the kernel adds it).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>

class ConversionUsage
{
public:
    // Looks at the processes `pids` as `procRoot` shows them ("/proc", or a sandbox's own /proc
    // seen through one of its processes); empty `pids`: every process there.
    void look(const QByteArray& procRoot, QList<qint64> pids = {});
    // Looks at nothing, but counts the time since the last look as not waiting.
    void lookAtNothing();

    qint64 cpuMs() const { return qMax(m_reaped, m_seen) / 1000000; }
    qint64 waitedMs() const { return m_waitedNs / 1000000; }
    // The files (descriptors) they held open together at the last look.
    qint64 openFiles() const { return m_openFiles; }

private:
    struct Process {
        qint64 start = 0; // ticks after boot: a number taken again by another process is not this one
        qint64 ownNs = 0;
    };
    struct Thread {
        qint64 ranNs = 0;
        qint64 waitedNs = 0;
        bool runnable = false; // on a processor or waiting for one, at the look
        qint64 creditedNs = 0; // wait counted before the kernel added it
    };

    // Counts `heldNs` of the time since the last look as waiting (at most that time).
    void countInterval(qint64 heldNs);

    QHash<qint64, Process> m_processes;  // those seen at the last look, by their number
    QHash<QByteArray, Thread> m_threads; // "pid/tid" -> its counts at the last look
    qint64 m_gone = 0;                   // own time of those seen once and gone since, when last seen
    qint64 m_seen = 0;                   // m_gone and the own time of those there now
    qint64 m_reaped = 0;                 // own time and what they reaped, of those there now
    qint64 m_waitedNs = 0;               // counted as waiting for a processor
    qint64 m_openFiles = 0;
    QElapsedTimer m_since; // the last look
};
