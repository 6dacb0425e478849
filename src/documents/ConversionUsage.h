#pragma once
// What the processes of one conversion have used of the machine's processors, looked at from
// outside now and then (BoundedProcess, see DocumentSandbox): their CPU time together, the ended
// ones included, and how long the conversion waited for a processor it was kept from.
//
// CPU time, counted two ways, each never more than was used, and the larger taken:
// - each process's own time and what the processes it waited for used (the kernel adds an ended
//   child's time to the parent that reaps it; the supervisor reaps every orphan);
// - each process once: the exact CPU time of every process that ended, as the supervisor
//   (solvek-doc-supervisor, which traces them all from their birth) reported it at its end, before
//   letting it go, and for every other one its own time when last seen (ended ones: as last seen
//   before they went). A process is known by its number and its start, so a report and a sighting
//   of one process count it once. A process's end reaches its tracer before anybody reaps it, its
//   parent ignoring SIGCHLD or not, so the time of a process that lived between two looks is
//   counted whole too. The supervisor writes a process's report before it lets it go, and the
//   reports are read after /proc at a look: one gone from /proc is in the reports by then, and
//   one still seen has its time there until its report comes. A process whose time is not yet
//   reported stays in /proc meanwhile (a process the supervisor has not let go is still there,
//   stopped or a zombie), so a supervisor held back hides nothing. Where tracing is refused
//   (a Yama ptrace_scope of 2 or 3; the log says so once), a process whose parent ignores SIGCHLD
//   goes partly uncounted: the kernel discards its time as it ends, so what it used after the last
//   look (all of it, when it lived between two) is counted nowhere.
// Where a cgroup counts the conversion's time, its count is taken instead (BoundedProcess).
//
// Open files: what all of them hold open at a look, each socket and pipe among them with its
// buffers in the kernel.
//
// Waiting: a conversion runs below everything else of the machine's (see DocumentSandbox), so on
// a busy machine its threads wait for a processor, and its time-out does not count the time it
// was held back. Only the machine's holding back is left out, never a wait the conversion arranged
// for itself: between two looks, what is counted is the wait of its one busiest thread (the one
// that ran the longest; chosen by what it waited, among many threads woken together one has
// nearly always waited the whole time), not the sum over its threads, which threads queued on one
// another would grow past the time that passed. Its own threads can make that one thread wait
// only by keeping every processor it may use busy meanwhile (pinning them to fewer is refused,
// see ConversionFilter), which its CPU time pays for. What is left out stays an estimate: the
// watch bounds a conversion's time by the clock as well, however long it waited (BoundedProcess).
// The kernel adds a thread's wait to its count
// only once the thread runs again: a thread runnable at two looks that did not run in between has
// waited all that time, and is counted so at once (and not again when the kernel adds it).

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

class ConversionUsage
{
public:
    // Looks at the processes `pids` as `procRoot` shows them ("/proc", or a sandbox's own /proc
    // seen through one of its processes); empty `pids`: every process there. Then reads the
    // supervisor's reports from `reports` (readReports).
    void look(const QByteArray& procRoot, QList<qint64> pids = {}, int reports = -1);
    // Reads what the supervisor has reported since (its --report, from this non-blocking
    // descriptor; -1: none): the ended processes' times, by their numbers as the looks see them.
    void readReports(int reports);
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
    using Key = QPair<qint64, qint64>; // a process's number and start
    struct Thread {
        qint64 ranNs = 0;
        qint64 waitedNs = 0;
        bool runnable = false; // on a processor or waiting for one, at the look
        qint64 creditedNs = 0; // wait counted before the kernel added it
    };

    // Counts `heldNs` of the time since the last look as waiting (at most that time).
    void countInterval(qint64 heldNs);

    QHash<qint64, Process> m_processes;  // those seen at the last look and not reported, by number
    QHash<QByteArray, Thread> m_threads; // "pid/tid" -> its counts at the last look
    qint64 m_gone = 0;                   // own time of those seen once and gone unreported, when last seen
    QSet<Key> m_reportedKeys;            // reported, and seen still (or at the last look)
    qint64 m_reportedNs = 0;             // the times reported
    QByteArray m_partial;                // a report's line not yet whole
    qint64 m_seen = 0;                   // m_gone, m_reportedNs and the own time of m_processes
    qint64 m_reaped = 0;                 // own time and what they reaped, of those there now
    qint64 m_waitedNs = 0;               // counted as waiting for a processor
    qint64 m_openFiles = 0;
    QElapsedTimer m_since; // the last look
};
