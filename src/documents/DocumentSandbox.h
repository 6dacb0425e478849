#pragma once
// Where documents from outside are converted and rendered: out of the program's reach.
//
// A DocumentSandbox turns a program line into one that runs under bubblewrap (bwrap): no network
// (a network namespace of its own), no view of the host's files (a fresh root holding read-only
// the system folders a converter needs to run, plus the files and folders named here), its own
// process, IPC and host-name namespaces, every capability dropped, the environment cleared, no new
// user namespace, and the whole sandbox killed when the thread that started it goes. The host's
// home folder and documents are never in it. Its root, /proc, /dev and the system folders are
// read-only: code inside can write files only in its /tmp and /dev/shm (kTmpBytes and kShmBytes,
// in memory) and its work folder.
//
// The one folder it may write, the work folder, is always at kWorkInside inside, and the program
// starts there: a program inside is given only names of ours (relative to the work folder, or
// under kWorkInside), never a name that carries the host's file names. With a bound on disk
// (BoundedProcess::Limits::diskBytes) the work folder is in memory, of that size, and nothing the
// program writes reaches the disk: what the program put in the folder on disk before the start is
// seen there read-only, and the one file it is to give back (setOutputFile) comes out on its
// standard output once it has ended.
//
// Every program runs under solvek-doc-supervisor (beside the program), inside the sandbox too:
// there it bounds the processes (RLIMIT_NPROC, counted in the sandbox's own user namespace) and
// hands out the output file.
//
// Every process of a conversion, the sandbox's own included, runs at the lowest priority the system
// gives an ordinary user, set before the first of them starts and inherited by all it starts: the
// idle scheduling class (SCHED_IDLE: a processor goes to it only when nothing else wants it), nice
// 19, the idle I/O class. None can raise it back: RLIMIT_NICE is 0 (no way back from SCHED_IDLE
// nor to a lower nice), no capability is kept (run as root without the sandbox, the bounding set
// is emptied), and the seccomp filter refuses a change of I/O priority. The scheduler shares the
// processors out between sessions (autogroups) before it looks at a process's priority, so a
// conversion stays in the program's session, below the program's own threads (the broadcast's and
// the window's): it makes no session of its own (setsid is refused), it cannot reach the
// session's own priority (/proc is read-only in the sandbox), nor push a character into the
// session's terminal (TIOCSTI is refused).
//
// All that one conversion may take, in one place:
// - each process: address space, open files and the size of any file it writes
//   (BoundedProcess::Limits, set by each converter: OfficeConverter, PdfPageRenderer);
// - CPU time: all its processes together, the ended ones included, within Limits::cpuMs (counted
//   by a cgroup of its own where one can be made, as root; elsewhere summed from what /proc shows
//   of them, see ConversionUsage), and each alone within it too (RLIMIT_CPU);
// - time: the caller's time-out counts the time it runs or waits on anything but a processor; the
//   time it waits for one, kept from it by everything else the machine runs, is not its own;
// - what it holds in the kernel outside every bound of memory, it cannot make: keys (and, without
//   the sandbox, it gets an empty session keyring of its own, so the host's keys are out of its
//   reach), sockets (LibreOffice only local ones, setLocalSockets; their buffers never grown past
//   their default), pipes grown past their default; what is left is its open files' default
//   buffers, of kMaxOpenFiles files together, looked at while it runs (between two looks it may
//   open more, at most Limits::descriptors a process);
// - memory as files: filesInMemoryBytes(), in its folders in memory alone: kTmpBytes in /tmp,
//   kShmBytes in /dev/shm and, for a converter, its work folder of workBytesFor(the document's
//   size); nothing on disk. Memory as files anywhere else (memfd_create, System V shared memory,
//   semaphores and message queues, POSIX message queues) is refused inside, by a seccomp filter
//   installed before the program starts: such memory is in no process's resident set, cannot be
//   reclaimed without swap, and System V memory outlives every process that used it (without the
//   sandbox, the conversion too);
// - all its memory together, files included: memoryInTotal(), by a memory cgroup of its own where
//   one can be made (as root, or where cgroup v2 hands the memory controller to the user);
//   elsewhere each process's address space is bounded, not their sum;
// - files and folders in all of them together: kMaxFiles, looked at while it runs (when the
//   caller polls, BoundedProcess::killWhenDue) and by the supervisor once its program has ended;
// - processes and threads together: maxProcesses().
// Past a bound the program is ended and the document fails as broken.
//
// Whether bubblewrap can start on this machine is probed once per process. Where it cannot (not
// installed, user namespaces switched off), the log says so once, and what needs no namespace is
// kept: the program gets the environment it would get inside and starts in the same folder, in a
// process group the program holds (see BoundedProcess), under the supervisor
// (solvek-doc-supervisor, beside the program), which ends every process the program started,
// however it forked, when the program ends, when BoundedProcess::killTree stops it, or when the
// thread that started it goes. The bounds of BoundedProcess and what each converter checks itself
// still hold, and so does the seccomp filter (installed before the supervisor starts, under
// no_new_privs), and so does the lowest priority (root's capabilities dropped). Not contained
// without the sandbox: the host's files are within the program's reach, and so are the program's
// own process and its session's priority (/proc/self/autogroup), and, run as root, its cgroups
// (their files are root's); a process that leaves the group
// (a group of its own) is ended by the supervisor alone, so it may outlive the conversion when the
// program ends its supervisor first. The work
// folder is then on disk: what is in it is counted (bytes allocated and names) every time the
// caller polls, and a conversion past its bound is ended, but between two looks it may write more,
// and it may write wherever the user can. Its processes are bounded only where a pids cgroup can
// be made (as root); elsewhere the bound needs the sandbox.
//
// BoundedProcess, the process a sandboxed line runs in, leads a process group of its own in the
// program's session (so a time-out or an interruption ends it with everything it started), runs at
// the lowest priority, has its address space, CPU time, open files and file sizes bounded and core
// files switched off before the program starts, gets an empty session keyring of its own, and is
// given no descriptor but its standard input, output and error. Run as root, where the kernel does
// not hold RLIMIT_NPROC, its processes are bounded by a pids cgroup of its own when one can be
// made; its memory in total by a memory cgroup of its own, and its CPU time counted by a cgroup of
// its own, where one can be made.

#include "documents/ConversionUsage.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class BoundedProcess;

class DocumentSandbox
{
public:
    // The sandbox's /tmp and /dev/shm, in memory.
    static constexpr qint64 kTmpBytes = 64 * 1024 * 1024;
    static constexpr qint64 kShmBytes = 8 * 1024 * 1024;
    // A converter's work folder, in memory: kWorkTimes the document's size, within
    // [kWorkFloorBytes, kWorkCeilingBytes]. LibreOffice's fresh profile, lock and temporary files
    // take about 0.2 MB and some 110 names; the PDF comes on top.
    static constexpr qint64 kWorkFloorBytes = 64 * 1024 * 1024;
    static constexpr qint64 kWorkCeilingBytes = 512 * 1024 * 1024;
    static constexpr int kWorkTimes = 4;
    static qint64 workBytesFor(qint64 documentBytes);
    // Files and folders a conversion may have in its folders together.
    static constexpr qint64 kMaxFiles = 4096;
    // Files a conversion's processes may hold open together (LibreOffice converts a photo deck with
    // about 30, the renderer with about 10; each process holds 3 at least): each socket among them
    // may hold its default buffers in the kernel (208 KiB here), each pipe 64 KiB, outside every
    // bound of memory.
    static constexpr qint64 kMaxOpenFiles = 512;
    // Processes and threads of one conversion together, the sandbox's own included: LibreOffice
    // converts a .docx or .pptx with 8 here on 8 cores (6 are too few; its thread pools grow with
    // the cores), the renderer with fewer (3 threads of its own).
    static constexpr int kProcessesBase = 32;
    static constexpr int kProcessesPerCore = 2;
    static int maxProcesses();
    // Memory a conversion can hold as files: its folders in memory (the work folder of
    // `workBytes`, /tmp and /dev/shm). Whatever else would hold memory as a file is refused with
    // ENOSYS, as a kernel without it answers, so that a library falls back to a file.
    static constexpr qint64 filesInMemoryBytes(qint64 workBytes) { return workBytes + kTmpBytes + kShmBytes; }
    // All a conversion holds in memory, files included: what one of its processes may map
    // (`memoryBytes`) and its files in memory. Past it the kernel ends one of its processes.
    static constexpr qint64 memoryInTotal(qint64 memoryBytes, qint64 workBytes)
    {
        return memoryBytes + filesInMemoryBytes(workBytes);
    }
    // Whether the seccomp filter can be installed here (probed once; the log says when it cannot).
    static bool filterAvailable();
    // Where the work folder is inside the sandbox.
    static constexpr const char kWorkInside[] = "/work";

    // The folder the program may write (a converter's own folder, holding nothing the program
    // uses afterwards but what it opens without following links), and where it starts.
    void setWorkFolder(const QString& path) { m_work = path; }
    // The work folder as the program sees it: kWorkInside in the sandbox, the path given where
    // the sandbox cannot start.
    QString workFolderInside() const;
    // HOME and TMPDIR as the program sees them (below workFolderInside()); unset, HOME is /tmp
    // and TMPDIR is not set.
    void setHome(const QString& path) { m_home = path; }
    void setTemporaryFolder(const QString& path) { m_temporary = path; }
    // The file of the work folder (a name relative to it) the program leaves as its result: once
    // the program and all it started have ended with status 0, it comes out on the process's
    // standard output (the program's own output goes to its standard error), only when it is a
    // regular file. Through the supervisor; without it nothing comes out.
    void setOutputFile(const QString& name) { m_output = name; }
    // Whether the program may make local (AF_UNIX) sockets, as LibreOffice does between its own
    // processes; otherwise it can make none.
    void setLocalSockets(bool allowed) { m_localSockets = allowed; }

    // Sets `process` to run `program` (a path) with `arguments`: inside the sandbox when it can
    // start here, under the supervisor otherwise. A program outside the system folders (the
    // program's own renderer) is made visible read-only under /opt/solvek.
    void prepare(BoundedProcess& process, const QString& program, const QStringList& arguments) const;

    // Whether bubblewrap starts here (probed once; the first time it cannot, the log says so).
    static bool available();
    // Tests: the bwrap to use (a path that does not start means "no sandbox here"); empty goes back
    // to bwrap from PATH. The next use probes again.
    static void setProgramForTesting(const QString& bwrap);

    // The executable `name` beside the running program, or beside the library that holds this code
    // (tests and tools link it from the build folder). Empty when neither has it.
    static QString helperExecutable(const QString& name);

private:
    QString m_work;
    QString m_home;
    QString m_temporary;
    QString m_output;
    bool m_localSockets = false;
};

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

    enum class Due { No, Interrupted, TimedOut, OverBound };
    // Kills the tree when `interrupted` says so, `clock` has passed `timeoutMs` (less the time the
    // processes waited for a processor, see ConversionUsage), its processes have used more than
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

protected:
    void setupChildProcess() override;

private:
    friend class DocumentSandbox;

    void removeCgroups();
    void closeFilter();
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
    // In the sandbox: the in-memory folders, as seen inside, and a process of it that sees them.
    QStringList m_memoryFolders;
    qint64 m_inside = 0;
    // Without it: the work folder on disk.
    QString m_diskFolder;
    QString m_overBound;
    QElapsedTimer m_looked;
    // The cgroups the process joins (pids as root, memory and CPU time where one can be made; one
    // group holds all under cgroup v2), and their cgroup.procs open for the child.
    static constexpr int kMaxCgroups = 3;
    QStringList m_cgroups;
    int m_cgroupProcs[kMaxCgroups] = {-1, -1, -1};
    // The file of a cgroup that counts the processes' CPU time (cpuacct.usage in nanoseconds, or
    // cgroup v2's cpu.stat), empty when none could be made.
    QString m_cpuCounter;
    ConversionUsage m_usage;
    QElapsedTimer m_usageLooked;
    qint64 m_cpuUsedMs = 0;
    // The seccomp filter: bwrap reads it from this descriptor (in the sandbox), or the child
    // installs it itself before the program starts (without it).
    int m_filterFd = -1;
    bool m_installFilter = false;
    bool m_localSockets = false;
    // Run as root without the sandbox: no capability may go with the program.
    bool m_dropCapabilities = false;
    bool m_ownPriority = false;
    qint64 m_group = 0; // the process group held, 0 when none
};
