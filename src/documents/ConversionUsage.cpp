#include "documents/ConversionUsage.h"

#include <QDebug>

#include <atomic>
#include <iterator>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// A small file of /proc, read whole (at most `size` - 1 bytes); its length, or -1.
int readSmall(const QByteArray& path, char* buffer, int size)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do
        n = ::read(fd, buffer, size_t(size - 1));
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0)
        return -1;
    buffer[n] = '\0';
    return int(n);
}

// The numeric entries of a folder of /proc (processes, or a process's threads).
QList<qint64> numbersIn(const QByteArray& folder)
{
    QList<qint64> numbers;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long long number = std::strtoll(entry->d_name, &end, 10);
        if (number > 0 && end && *end == '\0')
            numbers << number;
    }
    ::closedir(dir);
    return numbers;
}

// How many entries a folder of /proc holds (a process's open files).
int entriesIn(const QByteArray& folder)
{
    int count = 0;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    while (const dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count;
}

qint64 nanosPerTick()
{
    static const qint64 nanos = [] {
        const long ticks = ::sysconf(_SC_CLK_TCK);
        return ticks > 0 ? 1000000000 / ticks : 10000000;
    }();
    return nanos;
}

struct ProcessTimes {
    qint64 start = 0;
    qint64 ownNs = 0;    // its threads, ended ones included
    qint64 reapedNs = 0; // the children it waited for, and theirs
};

bool readTimes(const QByteArray& procRoot, qint64 pid, ProcessTimes* times)
{
    char line[1024];
    if (readSmall(procRoot + '/' + QByteArray::number(pid) + "/stat", line, sizeof line) <= 0)
        return false;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses. After it, counted
    // from the state: utime 11, stime 12, cutime 13, cstime 14, starttime 19.
    const char* field = std::strrchr(line, ')');
    if (!field)
        return false;
    qint64 values[20] = {};
    field += 2;
    for (int i = 0; i < 20 && *field; ++i) {
        values[i] = std::strtoll(field, nullptr, 10);
        field = std::strchr(field, ' ');
        if (!field)
            break;
        ++field;
    }
    times->start = values[19];
    times->ownNs = (values[11] + values[12]) * nanosPerTick();
    times->reapedNs = (values[13] + values[14]) * nanosPerTick();
    return true;
}

} // namespace

void ConversionUsage::lookAtNothing()
{
    countInterval(0);
}

void ConversionUsage::look(const QByteArray& procRoot, QList<qint64> pids, int reports)
{
    if (pids.isEmpty())
        pids = numbersIn(procRoot);
    QHash<qint64, Process> processes;
    QHash<QByteArray, Thread> threads;
    QSet<Key> visible;
    qint64 reaped = 0;
    qint64 openFiles = 0;
    const qint64 intervalNs = m_since.isValid() ? m_since.nsecsElapsed() : 0;
    // The busiest thread since the last look: what it ran, and its wait.
    qint64 busiestRanNs = -1;
    qint64 busiestWaitNs = 0;
    for (const qint64 pid : qAsConst(pids)) {
        ProcessTimes times;
        if (!readTimes(procRoot, pid, &times))
            continue;
        visible.insert({pid, times.start});
        if (!m_reportedKeys.contains({pid, times.start}))
            processes.insert(pid, {times.start, times.ownNs});
        reaped += times.ownNs + times.reapedNs;
        const QByteArray process = procRoot + '/' + QByteArray::number(pid);
        openFiles += entriesIn(process + "/fd");
        // Each thread's time on a processor and waiting for one, since the last look.
        const QByteArray tasks = procRoot + '/' + QByteArray::number(pid) + "/task";
        for (const qint64 tid : numbersIn(tasks)) {
            char line[1024];
            const QByteArray task = tasks + '/' + QByteArray::number(tid);
            if (readSmall(task + "/schedstat", line, sizeof line) <= 0)
                continue;
            char* end = nullptr;
            Thread now;
            now.ranNs = std::strtoll(line, &end, 10);
            now.waitedNs = std::strtoll(end, nullptr, 10);
            if (readSmall(task + "/stat", line, sizeof line) > 0) {
                const char* state = std::strrchr(line, ')');
                now.runnable = state && state[1] == ' ' && state[2] == 'R';
            }
            const QByteArray key = QByteArray::number(pid) + '/' + QByteArray::number(tid);
            const auto before = m_threads.constFind(key);
            const bool seen = before != m_threads.cend();
            const qint64 ranNs = qMax<qint64>(0, now.ranNs - (seen ? before->ranNs : 0));
            const qint64 addedNs = qMax<qint64>(0, now.waitedNs - (seen ? before->waitedNs : 0));
            // What the kernel added now and was counted already is not counted again.
            const qint64 credited = seen ? before->creditedNs : 0;
            qint64 waitNs = qMax<qint64>(0, addedNs - credited);
            now.creditedNs = qMax<qint64>(0, credited - addedNs);
            // Runnable at both looks and never on a processor in between: waiting all along, though
            // the kernel shows it only once the thread runs again.
            if (seen && before->runnable && now.runnable && ranNs == 0) {
                waitNs += intervalNs;
                now.creditedNs += intervalNs;
            }
            // Chosen by what it ran, not by what it waited: among many threads woken together one
            // has nearly always waited all along, whatever the machine did. Of those that ran
            // alike (none ran at all: the machine kept every one), the longest wait.
            if (ranNs > busiestRanNs || (ranNs == busiestRanNs && waitNs > busiestWaitNs)) {
                busiestRanNs = ranNs;
                busiestWaitNs = waitNs;
            }
            threads.insert(key, now);
        }
    }
    // Those gone since the last look count with what they had used then, unless the supervisor
    // reported them: it did so before they were let go, so the report is read by now.
    QHash<Key, qint64> gone;
    for (auto it = m_processes.cbegin(); it != m_processes.cend(); ++it)
        if (!visible.contains({it.key(), it->start}))
            gone.insert({it.key(), it->start}, it->ownNs);
    m_processes = processes;
    readReports(reports);
    for (auto it = gone.cbegin(); it != gone.cend(); ++it)
        if (!m_reportedKeys.contains(it.key()))
            m_gone += it.value();
    // A reported process still seen is a zombie its parent has not reaped yet; one no longer seen
    // will not be seen again.
    for (auto it = m_reportedKeys.begin(); it != m_reportedKeys.end();)
        it = visible.contains(*it) ? std::next(it) : m_reportedKeys.erase(it);
    m_threads = threads;
    m_openFiles = openFiles;
    m_reaped = qMax(m_reaped, reaped);
    countInterval(busiestWaitNs);
}

void ConversionUsage::readReports(int fd)
{
    if (fd >= 0) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            m_partial.append(buffer, int(n));
        }
    }
    int at = 0;
    for (int end; (end = m_partial.indexOf('\n', at)) >= 0; at = end + 1) {
        const QList<QByteArray> fields = m_partial.mid(at, end - at).split(' ');
        if (fields.value(0) == "untraced") {
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                qWarning().noquote() << QStringLiteral("a conversion's processes are %1: without a cgroup, the CPU "
                                                       "time of one whose parent ignores SIGCHLD is partly missed")
                                            .arg(QString::fromLocal8Bit(m_partial.mid(at, end - at)));
            continue;
        }
        bool pidRead = false, startRead = false, nsRead = false;
        const qint64 pid = fields.value(0).toLongLong(&pidRead);
        const qint64 start = fields.value(1).toLongLong(&startRead);
        const qint64 ns = fields.value(2).toLongLong(&nsRead);
        if (fields.size() != 3 || !pidRead || !startRead || !nsRead || ns < 0 ||
            m_reportedKeys.contains({pid, start}))
            continue;
        m_reportedKeys.insert({pid, start});
        // Its time is in the report now, exact, not in what /proc last showed of it.
        const auto seen = m_processes.constFind(pid);
        qint64 counted = ns;
        if (seen != m_processes.cend() && seen->start == start) {
            counted = qMax(ns, seen->ownNs);
            m_processes.erase(seen);
        }
        m_reportedNs += counted;
    }
    m_partial.remove(0, at);
    qint64 seenNs = 0;
    for (const Process& process : qAsConst(m_processes))
        seenNs += process.ownNs;
    m_seen = qMax(m_seen, m_gone + m_reportedNs + seenNs);
}

void ConversionUsage::countInterval(qint64 heldNs)
{
    const qint64 intervalNs = m_since.isValid() ? m_since.nsecsElapsed() : 0;
    m_since.start();
    m_waitedNs += qBound<qint64>(0, heldNs, intervalNs);
}
