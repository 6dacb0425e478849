#pragma once
// The process a conversion runs in, and the watch over it (see DocumentSandbox for the bounds).
//
// A BoundedProcess leads a process group of its own in the program's session (so a time-out or an
// interruption ends it with everything it started), runs at the lowest priority, has its address
// space, CPU time, open files and file sizes bounded and core files switched off before the
// program starts, gets an empty session keyring of its own, and is given no descriptor but its
// standard input, output and error. Run as root, where the kernel does not hold RLIMIT_NPROC, its
// processes are bounded by a pids cgroup of its own when one can be made; its memory in total by
// a memory cgroup of its own, and its CPU time counted by a cgroup of its own, where one can be
// made (ConversionCgroups). DocumentSandbox::prepare sets what it runs, in the sandbox or out of it.
//
// While it runs the caller polls it (killWhenDue): its folders, its processes' CPU time and open
// files are looked at now and then (ConversionUsage, with the CPU time of every process that
// ended as the supervisor reports it), and past a bound, its time-out or an interruption
// everything it started is ended and reaped.

#include "documents/ConversionCgroups.h"
#include "documents/ConversionFilter.h"
#include "documents/ConversionUsage.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class BoundedProcess : public QProcess
{
public:
    // Each 0: unbounded. Memory, file sizes and descriptors hold for each process, the others for
    // all together.
    struct Limits {
        qint64 memoryBytes = 0; // address space (RLIMIT_AS)
        qint64 cpuMs = 0;       // CPU time of all together (and of each, RLIMIT_CPU)
        qint64 fileBytes = 0;   // size of any file written (RLIMIT_FSIZE)
        qint64 processes = 0;   // processes and threads (DocumentSandbox::maxProcesses())
        qint64 diskBytes = 0;   // the work folder's bytes: in memory in the sandbox, watched without it
        qint64 files = 0;       // files and folders in the work folder, /tmp and /dev/shm (kMaxFiles)
        qint64 descriptors = 0; // open files of each process (RLIMIT_NOFILE)
        qint64 openFiles = 0;   // open files of all together (kMaxOpenFiles), looked at
    };
    // How long the supervisor may take to end what it supervises.
    static constexpr int kSweepMs = 2000;
    // The pipe of the supervisor's report, where it can be grown (a line is some 30 bytes).
    static constexpr int kReportPipeBytes = 1024 * 1024;

    explicit BoundedProcess(const Limits& limits);
    ~BoundedProcess() override;

    // The process reads its standard input from `fd` (open until the start; a file the program
    // opened itself, handed over instead of a name).
    void setStandardInput(int fd)
    {
        m_input = fd;
        setStandardInputFile(QProcess::nullDevice());
    }

    // Runs it at the program's own priority rather than the conversion's lowest: for the
    // program's own short checks, which a busy machine must not starve into a wrong verdict.
    void setOwnPriority() { m_ownPriority = true; }

    // Ends the process and everything it started, at once, and reaps it. A supervised program's
    // supervisor is asked first (it reaches what left the process group); what it has not ended
    // within kSweepMs is killed by its id.
    void killTree();

    // How often killWhenDue looks at the folders at most.
    static constexpr int kLookEveryMs = 50;

    // How often killWhenDue looks at the processes' CPU time at most.
    static constexpr int kUsageEveryMs = 200;

    // However long a conversion waited for a processor, its clock may pass its time-out this many
    // times over at most: what a busy machine kept from it is an estimate (ConversionUsage), and
    // what its threads do with their waiting must never stretch its time past a bound.
    static constexpr int kWaitedTimeoutsAtMost = 3;

    enum class Due { No, Interrupted, TimedOut, OverBound };
    // Kills the tree when `interrupted` says so, `clock` has passed `timeoutMs` (less the time the
    // processes waited for a processor, see ConversionUsage) or kWaitedTimeoutsAtMost times
    // `timeoutMs` (whatever they waited), its processes have used more than
    // Limits::cpuMs or hold more than Limits::openFiles open (looked at every kUsageEveryMs), or
    // its folders hold more than Limits::diskBytes or Limits::files (looked at every
    // kLookEveryMs), and says which.
    Due killWhenDue(const std::function<bool()>& interrupted, const QElapsedTimer& clock, qint64 timeoutMs);
    // Whether the folders the program writes are within Limits::diskBytes and Limits::files now
    // (without the sandbox, also once it has ended); overBound() says what passed.
    bool withinBounds();
    QString overBound() const { return m_overBound; }
    // The CPU time its processes have used together: as its cgroup counts it now, or as last
    // looked at (killWhenDue).
    qint64 cpuUsedMs();

    // Appends `more` to `kept`, keeping only its last `maxBytes` (what goes to the log).
    static void keepTail(QByteArray* kept, const QByteArray& more, int maxBytes);

    // `pid`'s descendants, parents before children, as /proc shows them now.
    static QList<qint64> descendantsOf(qint64 pid);

    // Whether a process's address space can be bounded in this build (sanitizers reserve terabytes
    // of it).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool kAddressSpaceBoundable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    static constexpr bool kAddressSpaceBoundable = false;
#else
    static constexpr bool kAddressSpaceBoundable = true;
#endif
#else
    static constexpr bool kAddressSpaceBoundable = true;
#endif

protected:
    void setupChildProcess() override;

private:
    friend class DocumentSandbox;

    // Closes this process's copies of what the child is handed (the filters, the report's end).
    void closeHandedOver();
    // Makes the pipe the supervisor reports the ended processes' CPU time through (see
    // solvek-doc-supervisor); the number of its end for the supervisor, or -1.
    int makeReport();
    // Looks at what its processes have used (m_usage), and reads the cgroup's count of CPU time.
    void lookAtUsage();
    // A supervised program runs in a process group this process holds: its first member is a child
    // of ours that ends at once and is reaped only once the group has been killed. A group's number
    // goes to no other process while a member is left, so the group can be killed after the
    // supervisor has gone (ended by what it supervises, say) without reaching anybody else's.
    void holdGroup();
    // Kills the group held, waits until its members have ended, and lets it go.
    void endGroup();

    Limits m_limits;
    int m_input = -1;
    bool m_supervised = false; // the program is solvek-doc-supervisor (set by DocumentSandbox)
    // The supervisor runs the program, here or in the sandbox: it puts the program in the idle
    // class itself, and stays in the ordinary one (set by DocumentSandbox).
    bool m_supervisorLowers = false;
    // In the sandbox: the in-memory folders, as seen inside, and a process of it that sees them.
    QStringList m_memoryFolders;
    qint64 m_inside = 0;
    // Without it: the work folder on disk.
    QString m_diskFolder;
    QString m_overBound;
    QElapsedTimer m_looked;
    // The cgroups the process joins (pids as root, memory and CPU time where one can be made).
    ConversionCgroups m_cgroups;
    ConversionUsage m_usage;
    QElapsedTimer m_usageLooked;
    qint64 m_cpuUsedMs = 0;
    // The seccomp filter: bwrap reads it from this descriptor (in the sandbox), or the child
    // installs it itself before the program starts (without it); under the supervisor, the
    // supervisor's, and the supervisor reads the program's from m_programFilterFd.
    int m_filterFd = -1;
    bool m_installFilter = false;
    int m_programFilterFd = -1;
    // The supervisor's report: its end, handed over, and this process's (non-blocking).
    int m_reportWriteFd = -1;
    int m_reportFd = -1;
    ConversionFilter::Program m_filterFor = ConversionFilter::Program::Renderer;
    // Run as root without the sandbox: no capability may go with the program.
    bool m_dropCapabilities = false;
    bool m_ownPriority = false;
    qint64 m_group = 0; // the process group held, 0 when none
};
