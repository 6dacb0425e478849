#pragma once
// Keeps every thread of this process on one core while it lives (a weak machine, or a busy one,
// for the engine), then gives them back the cores they had. Threads made meanwhile inherit their
// maker's set, so libobs' and x264's threads made after the pin stay on that core too (and are
// let go with the others).

#include <QDir>
#include <QStringList>

#include <sched.h>

namespace testsupport {

class PinnedCore
{
public:
    // On the last core the process may run on.
    PinnedCore()
    {
        CPU_ZERO(&m_before);
        if (::sched_getaffinity(0, sizeof(m_before), &m_before) != 0)
            return;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && m_cpu < 0; --cpu) {
            if (CPU_ISSET(cpu, &m_before))
                m_cpu = cpu;
        }
        if (m_cpu < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_cpu, &one);
        m_pinned = applyToAll(one);
    }
    ~PinnedCore()
    {
        if (m_cpu >= 0)
            applyToAll(m_before);
    }
    PinnedCore(const PinnedCore&) = delete;
    PinnedCore& operator=(const PinnedCore&) = delete;

    // Every thread of the process took the pin.
    bool pinned() const { return m_pinned; }
    int cpu() const { return m_cpu; }

private:
    static bool applyToAll(const cpu_set_t& set)
    {
        bool all = true;
        const QStringList tasks =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks)
            all = ::sched_setaffinity(task.toInt(), sizeof(set), &set) == 0 && all;
        return all;
    }

    cpu_set_t m_before;
    int m_cpu = -1;
    bool m_pinned = false;
};

} // namespace testsupport
