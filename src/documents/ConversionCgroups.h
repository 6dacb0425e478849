#pragma once
// The cgroups of one conversion (BoundedProcess, see DocumentSandbox), where they can be made: a
// pids group bounds the processes of a conversion run as root (the kernel holds root to no
// RLIMIT_NPROC), a memory group all its memory together, files in memory included, and any group
// counts its CPU time whole, every process it ever held included. Made before the conversion
// starts; its first process joins them between fork and exec, and everything it starts is in them.
// What is left in them when they go is killed first.
//
// Where none can be made (an ordinary user on cgroup v1), the log says once what goes unbounded.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class ConversionCgroups
{
public:
    // What the groups are to bound: the processes (0: no pids group), the memory (0: no memory
    // group), and whether one is to count CPU time.
    struct Bounds {
        qint64 processes = 0;
        qint64 memoryBytes = 0;
        bool cpuTime = false;
    };

    ConversionCgroups() = default;
    ~ConversionCgroups() { remove(); }
    ConversionCgroups(const ConversionCgroups&) = delete;
    ConversionCgroups& operator=(const ConversionCgroups&) = delete;

    // Makes the groups for `bounds` (the ones made before go first).
    void make(const Bounds& bounds);
    // In the child, between fork and exec (async-signal-safe): joins the groups made.
    void join() const;
    // Whether a group counts the conversion's CPU time, and what it counted (0 when unreadable).
    bool countsCpu() const { return !m_cpuCounter.isEmpty(); }
    qint64 cpuMs() const;
    // Kills what is left in the groups and removes them.
    void remove();

private:
    static constexpr int kMaxGroups = 3;
    QStringList m_groups;
    int m_procs[kMaxGroups] = {-1, -1, -1}; // their cgroup.procs, open for the child
    // The file that counts CPU time (cpuacct.usage in nanoseconds, or cgroup v2's cpu.stat).
    QString m_cpuCounter;
};
