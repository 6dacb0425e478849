#include "documents/BoundedProcess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <ftw.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// How long a killed process tree may take to go.
constexpr int kEndMs = 5000;
constexpr long kTmpfsMagic = 0x01021994;
// The lowest priority (see DocumentSandbox): nice 19 and the idle I/O class (ioprio_set's
// IOPRIO_WHO_PROCESS, and IOPRIO_CLASS_IDLE in the class bits).
constexpr int kLowestNice = 19;
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioIdle = 3 << 13;

struct ProcessEntry {
    qint64 parent = 0;
    qint64 group = 0;
    bool ended = false; // a zombie waiting for its parent
};

// Every process's parent and process group, from /proc.
QHash<qint64, ProcessEntry> processTable()
{
    QHash<qint64, ProcessEntry> table;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.read(4096);
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2)
            table.insert(pid, {fields.at(1).toLongLong(), fields.at(2).toLongLong(),
                               fields.at(0) == "Z" || fields.at(0) == "X"});
    }
    return table;
}

// Whether a process of `group` has not yet ended.
bool groupHasLiveMembers(qint64 group)
{
    const QHash<qint64, ProcessEntry> table = processTable();
    return std::any_of(table.cbegin(), table.cend(),
                       [group](const ProcessEntry& entry) { return entry.group == group && !entry.ended; });
}

// The first member of a held process group (BoundedProcess::holdGroup): it makes the group and
// ends.
int groupAnchor(void*)
{
    ::setpgid(0, 0);
    ::_exit(0);
}

// Descriptors above standard input, output and error are closed when the program starts, whoever
// opened them (a launcher's or a shell's, inherited without close-on-exec). Marked rather than
// closed: QProcess reports a failed start through one of them. Between fork and exec:
// async-signal-safe calls only.
void closeOnExecAboveStandardOnes()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // A kernel before 5.11: every number below the descriptor limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        limit.rlim_cur = 1024 * 1024;
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0)
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

// Gone, or a zombie waiting for its parent.
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(4096);
    const int paren = line.lastIndexOf(')');
    return paren < 0 || line.mid(paren + 2, 1) == "Z" || line.mid(paren + 2, 1) == "X";
}

// The system folders a converter runs from, read-only. /etc is not among them (it holds the
// Files and folders under the work folder, and the bytes given to them, counted until either passes
// its bound (a walk never longer than the bound). No link is followed, no other file system entered.
struct Walk {
    qint64 bytes = 0;
    qint64 names = 0;
    qint64 maxBytes = 0;
    qint64 maxNames = 0;
    bool unreadable = false;
};
thread_local Walk* t_walk = nullptr;

int countEntry(const char* path, const struct stat* info, int type, struct FTW* at)
{
    Walk& walk = *t_walk;
    // A converter makes and removes files all the time: one gone meanwhile is no fault, but a
    // folder still there that cannot be read would hide what is in it.
    struct stat still {
    };
    if (type == FTW_NS)
        return 0;
    if (type == FTW_DNR)
        walk.unreadable = ::lstat(path, &still) == 0 && S_ISDIR(still.st_mode);
    else
        walk.bytes += qint64(info->st_blocks) * 512;
    // The work folder itself is no name of the conversion's.
    if (at->level > 0)
        ++walk.names;
    const bool over = walk.unreadable || (walk.maxBytes > 0 && walk.bytes > walk.maxBytes) ||
                      (walk.maxNames > 0 && walk.names > walk.maxNames);
    return over ? 1 : 0;
}

// The process of the sandbox below `pid` (bwrap) whose root is the sandbox's, or 0 while there is
// none yet.
qint64 sandboxedProcess(qint64 pid)
{
    struct stat own {
    };
    if (::stat("/", &own) != 0)
        return 0;
    for (qint64 inside : BoundedProcess::descendantsOf(pid)) {
        struct stat root {
        };
        if (::stat(QByteArray("/proc/" + QByteArray::number(inside) + "/root/").constData(), &root) == 0 &&
            (root.st_dev != own.st_dev || root.st_ino != own.st_ino))
            return inside;
    }
    return 0;
}

} // namespace

QList<qint64> BoundedProcess::descendantsOf(qint64 pid)
{
    const QHash<qint64, ProcessEntry> table = processTable();
    QList<qint64> found{pid};
    for (int i = 0; i < found.size(); ++i)
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            if (it.value().parent == found.at(i))
                found << it.key();
    found.removeFirst();
    return found;
}

BoundedProcess::BoundedProcess(const Limits& limits) : m_limits(limits)
{
    // However the program ends (by itself, killed, or its supervisor ended by what it supervises),
    // nothing left in its group outlives it.
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { endGroup(); });
    // bwrap and the supervisor have their own copies of the descriptors handed over once they run.
    connect(this, &QProcess::started, this, [this] { closeHandedOver(); });
}

BoundedProcess::~BoundedProcess()
{
    // QProcess's own destructor must not reach this part of the object.
    disconnect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, nullptr);
    // Never left behind: a QProcess destroyed while running only kills the direct child.
    if (state() != QProcess::NotRunning)
        killTree();
    endGroup();
    m_cgroups.remove();
    closeHandedOver();
    if (m_reportFd >= 0)
        ::close(m_reportFd);
}

void BoundedProcess::closeHandedOver()
{
    for (int* fd : {&m_filterFd, &m_programFilterFd, &m_reportWriteFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

int BoundedProcess::makeReport()
{
    if (m_reportFd >= 0)
        ::close(m_reportFd);
    m_reportFd = -1;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        qWarning().noquote() << "no report of a conversion's ended processes:" << std::strerror(errno);
        return -1;
    }
    // Read at each look: room for the reports of some ten thousand processes ended in between
    // (when full, the supervisor and what it traces wait). The default is kept where it cannot grow.
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    ::fcntl(ends[0], F_SETPIPE_SZ, kReportPipeBytes);
    m_reportFd = ends[0];
    m_reportWriteFd = ends[1];
    return m_reportWriteFd;
}

void BoundedProcess::holdGroup()
{
    endGroup();
    // The anchor shares this process's memory and this thread waits until it has ended (no copy
    // of a large program's memory), with every signal blocked (no handler may run on its stack);
    // with no exit signal, only a wait with __WALL sees it, so QProcess's reaping of its own
    // children leaves it be.
    alignas(16) char stack[16 * 1024];
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t anchor = ::clone(groupAnchor, stack + sizeof stack, CLONE_VM | CLONE_VFORK, nullptr);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (anchor > 0)
        m_group = anchor;
    else
        qWarning().noquote() << "no process group held for a conversion:" << std::strerror(error);
}

void BoundedProcess::endGroup()
{
    if (m_group <= 0)
        return;
    // Killed before its anchor is reaped: until then the number is still this group's.
    ::kill(-pid_t(m_group), SIGKILL);
    // None of them may still write into a folder the caller is about to remove.
    QElapsedTimer clock;
    clock.start();
    while (groupHasLiveMembers(m_group) && clock.elapsed() < kEndMs)
        QThread::msleep(5);
    while (::waitpid(pid_t(m_group), nullptr, __WALL) < 0 && errno == EINTR) {
    }
    m_group = 0;
}

void BoundedProcess::killTree()
{
    const qint64 pid = processId();
    // The supervisor reaches what left the process group and the tree (a child that forked twice
    // into a group of its own), and reaps it all before it ends. What runs below it stops at once
    // (it may be spinning on every core, and the supervisor has the priority it has); what starts
    // meanwhile is the supervisor's to end.
    if (m_supervised && pid > 0) {
        for (qint64 other : descendantsOf(pid))
            ::kill(pid_t(other), SIGKILL);
        // Room for the supervisor's last reports.
        m_usage.readReports(m_reportFd);
        ::kill(pid_t(pid), SIGTERM);
        waitForFinished(kSweepMs);
        if (state() == QProcess::NotRunning) {
            endGroup();
            return;
        }
    }
    // The sandbox's own processes are in a session of their own: the process group does not
    // reach them, so every descendant is killed by its id.
    const QList<qint64> tree = pid > 0 ? descendantsOf(pid) : QList<qint64>();
    if (pid > 0 && ::getpgid(pid_t(pid)) == pid_t(pid))
        ::kill(-pid_t(pid), SIGKILL);
    else
        kill();
    for (qint64 other : tree)
        ::kill(pid_t(other), SIGKILL);
    waitForFinished(kEndMs);
    // None of them may still write into a folder the caller is about to remove.
    QElapsedTimer clock;
    clock.start();
    for (qint64 other : tree)
        while (!hasEnded(other) && clock.elapsed() < kEndMs)
            QThread::msleep(5);
    endGroup();
}

BoundedProcess::Due BoundedProcess::killWhenDue(const std::function<bool()>& interrupted,
                                                const QElapsedTimer& clock, qint64 timeoutMs)
{
    // The folders and the processes are looked at now and then: a look reads the file systems
    // (or walks the folder), and /proc.
    const bool look = !m_looked.isValid() || m_looked.elapsed() >= kLookEveryMs;
    if (look)
        m_looked.start();
    if (!m_usageLooked.isValid() || m_usageLooked.elapsed() >= kUsageEveryMs)
        lookAtUsage();
    const bool overCpu = m_limits.cpuMs > 0 && m_cpuUsedMs > m_limits.cpuMs;
    const bool overOpen = m_limits.openFiles > 0 && m_usage.openFiles() > m_limits.openFiles;
    if (overCpu)
        m_overBound = QStringLiteral("%1 ms of CPU time, over %2").arg(m_cpuUsedMs).arg(m_limits.cpuMs);
    else if (overOpen)
        m_overBound =
            QStringLiteral("%1 files open, over %2").arg(m_usage.openFiles()).arg(m_limits.openFiles);
    const qint64 elapsedMs = clock.elapsed();
    const bool overTime = elapsedMs - m_usage.waitedMs() > timeoutMs || elapsedMs > kWaitedTimeoutsAtMost * timeoutMs;
    const Due due = interrupted()                                      ? Due::Interrupted
                    : overTime                                         ? Due::TimedOut
                    : overCpu || overOpen || (look && !withinBounds()) ? Due::OverBound
                                                                       : Due::No;
    if (due != Due::No)
        killTree();
    return due;
}

void BoundedProcess::lookAtUsage()
{
    m_usageLooked.start();
    if (state() != QProcess::Running) {
        m_usage.lookAtNothing();
    } else if (!m_memoryFolders.isEmpty() &&
               (m_inside != 0 || (m_inside = sandboxedProcess(processId())) != 0)) {
        // The sandbox's own /proc shows its processes alone.
        m_usage.look("/proc/" + QByteArray::number(m_inside) + "/root/proc", {}, m_reportFd);
    } else {
        // Without the sandbox (or before it is made): everything the conversion started stays
        // below the process (the supervisor is their subreaper).
        m_usage.look("/proc", QList<qint64>{processId()} + descendantsOf(processId()), m_reportFd);
    }
    m_cpuUsedMs = qMax(m_cpuUsedMs, m_cgroups.countsCpu() ? m_cgroups.cpuMs() : m_usage.cpuMs());
}

qint64 BoundedProcess::cpuUsedMs()
{
    // The cgroup has counted everything, up to the last process's end, and so has the supervisor's
    // report once the supervisor has ended.
    if (m_cgroups.countsCpu()) {
        m_cpuUsedMs = qMax(m_cpuUsedMs, m_cgroups.cpuMs());
    } else {
        m_usage.readReports(m_reportFd);
        m_cpuUsedMs = qMax(m_cpuUsedMs, m_usage.cpuMs());
    }
    return m_cpuUsedMs;
}

bool BoundedProcess::withinBounds()
{
    if (m_limits.files <= 0 && m_limits.diskBytes <= 0)
        return true;
    qint64 names = 0;
    if (!m_memoryFolders.isEmpty()) {
        // Its file systems in memory, seen through a process of the sandbox; sized, so only a full
        // one says it has passed its bytes. Before the sandbox is made there is nothing to count,
        // and once it has gone its process id may be another's (the supervisor counts once its
        // program has ended).
        if (state() != QProcess::Running)
            return true;
        if (m_inside == 0)
            m_inside = sandboxedProcess(processId());
        if (m_inside == 0)
            return true;
        const QByteArray root = "/proc/" + QByteArray::number(m_inside) + "/root";
        for (const QString& folder : qAsConst(m_memoryFolders)) {
            struct statfs fs {
            };
            if (::statfs((root + folder.toLatin1()).constData(), &fs) != 0 || fs.f_type != kTmpfsMagic)
                continue;
            if (fs.f_blocks > 0 && fs.f_bavail == 0) {
                m_overBound = folder + QStringLiteral(" is full");
                return false;
            }
            names += qint64(fs.f_files - fs.f_ffree);
        }
    } else if (!m_diskFolder.isEmpty()) {
        Walk walk;
        walk.maxBytes = m_limits.diskBytes;
        walk.maxNames = m_limits.files;
        t_walk = &walk;
        ::nftw(QFile::encodeName(m_diskFolder).constData(), countEntry, 16, FTW_PHYS | FTW_MOUNT);
        t_walk = nullptr;
        if (walk.unreadable) {
            m_overBound = QStringLiteral("a folder it made cannot be read");
            return false;
        }
        if (walk.maxBytes > 0 && walk.bytes > walk.maxBytes) {
            m_overBound = QStringLiteral("%1 bytes written, over %2").arg(walk.bytes).arg(walk.maxBytes);
            return false;
        }
        names = walk.names;
    }
    if (m_limits.files > 0 && names > m_limits.files) {
        m_overBound = QStringLiteral("%1 files and folders, over %2").arg(names).arg(m_limits.files);
        return false;
    }
    return true;
}

void BoundedProcess::keepTail(QByteArray* kept, const QByteArray& more, int maxBytes)
{
    kept->append(more);
    if (kept->size() > maxBytes)
        *kept = kept->right(maxBytes);
}

void BoundedProcess::setupChildProcess()
{
    // In the child, between fork and exec: async-signal-safe calls only. The cgroup is joined first,
    // before anything that could close its descriptor. A supervised program joins the group the
    // program holds (in the program's session: a session of its own could hold no member of the
    // program's); any other leads a session of its own.
    m_cgroups.join();
    // In the program's session, never one of its own (see DocumentSandbox): the group held, or one
    // of its own.
    if (m_group <= 0 || ::setpgid(0, pid_t(m_group)) != 0)
        ::setpgid(0, 0);
    // The lowest priority, before anything of the conversion runs; inherited by all it starts.
    // With RLIMIT_NICE 0 none of them can go back from SCHED_IDLE nor lower its nice value. A
    // supervised program is put in the idle class by its supervisor, which stays in the ordinary
    // one while its own work is small (each process it traces waits for it whenever it stops, and
    // in the idle class a busy machine keeps a process that wakes a second at a time), as does
    // bubblewrap before it; both in the idle I/O class.
    if (!m_ownPriority) {
        if (!m_supervisorLowers) {
            ::setpriority(PRIO_PROCESS, 0, kLowestNice);
            const sched_param idle{};
            ::sched_setscheduler(0, SCHED_IDLE, &idle);
        }
        const rlimit noNice{0, 0};
        ::setrlimit(RLIMIT_NICE, &noNice);
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioIdle);
    }
    // An empty session keyring of its own: the host's is out of its reach (with the filter's
    // refusal of keys, or where no filter can be installed).
    ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
    closeOnExecAboveStandardOnes();
    const auto bound = [](int resource, qint64 value) {
        if (value <= 0)
            return;
        const rlimit limit{rlim_t(value), rlim_t(value)};
        ::setrlimit(resource, &limit);
    };
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (kAddressSpaceBoundable)
        bound(RLIMIT_AS, m_limits.memoryBytes);
    bound(RLIMIT_CPU, (m_limits.cpuMs + 999) / 1000);
    bound(RLIMIT_NOFILE, m_limits.descriptors);
    // Without the sandbox the work folder is on disk: no file in it may pass its bound either.
    bound(RLIMIT_FSIZE,
          m_limits.diskBytes > 0 && !m_diskFolder.isEmpty()
              ? (m_limits.fileBytes > 0 ? qMin(m_limits.fileBytes, m_limits.diskBytes) : m_limits.diskBytes)
              : m_limits.fileBytes);
    if (m_input >= 0)
        ::dup2(m_input, STDIN_FILENO);
    // bwrap and the supervisor read the filters from these descriptors, and the supervisor writes
    // its report to the last, by their numbers.
    for (const int fd : {m_filterFd, m_programFilterFd, m_reportWriteFd})
        if (fd >= 0)
            ::fcntl(fd, F_SETFD, 0);
    // Root without the sandbox keeps no capability across the exec: none to raise its priority,
    // its limits or its nice value back with.
    if (m_dropCapabilities) {
        for (int capability = 0; capability < 64; ++capability)
            ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        ::syscall(SYS_capset, &header, none);
    }
    // Without the sandbox the filter is installed here, on the supervisor (the supervisor's) or the
    // program, and all it starts. A program that cannot be held to it does not run.
    if (m_installFilter &&
        (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ConversionFilter::program(m_filterFor, m_supervised)) != 0)) {
        static const char why[] = "solvek: the seccomp filter could not be installed\n";
        (void)!::write(STDERR_FILENO, why, sizeof why - 1);
        ::_exit(127);
    }
}
