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
// hands out the output file. In both it traces every process of the program (ptrace) and reports
// the CPU time of each as it ends, and as it ends itself, the kernel ends every process it traced.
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
//   of them and what the supervisor, which traces them all, reports of each as it ends, see
//   ConversionUsage), and each alone within it too (RLIMIT_CPU);
// - time: the caller's time-out counts the time it runs or waits on anything but a processor; the
//   time its busiest thread waits for one, kept from it by everything else the machine runs, is
//   not its own (its threads queued on one another are: see ConversionUsage);
// - what it holds in the kernel outside every bound of memory, it cannot make: keys (and, without
//   the sandbox, it gets an empty session keyring of its own, so the host's keys are out of its
//   reach), sockets (LibreOffice only local ones, setCalls; their buffers never grown past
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
// The supervisor holds the program to a Landlock domain of its own too, where the kernel has
// Landlock (in the sandbox and out of it): it writes nowhere but beneath its own folders (its work
// folder; in the sandbox its /tmp and /dev/shm, the sandbox's own) and into /dev/null, reads
// nothing of /proc but what tells of the whole machine (no process's folder, its own neither,
// nor /proc/keys and /proc/key-users), and traces no process outside it; where the kernel scopes
// them (Landlock 6 on), it signals no process and reaches no abstract socket outside it. The
// filter lets prlimit64 through on the caller itself alone, and no signal to every process at once
// (kill -1). Without the sandbox the program makes itself not dumpable (no process of its own user
// may open its memory), and LibreOffice may make local sockets in /tmp (its pipe between its own
// processes goes there whatever it is told; OfficeConverter removes it).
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
// without the sandbox: the host's files are within the program's reach to read (where the kernel
// has no Landlock, to write too, and so are the program's signals, its session's priority through
// /proc/self/autogroup and, run as root, its cgroups, whose files are root's); a process that
// leaves the group (a group of its own) is ended by the
// supervisor, or by the kernel as the supervisor that traced it ends, so only where tracing is
// refused may it outlive the conversion when the program ends its supervisor first. The work
// folder is then on disk: what is in it is counted (bytes allocated and names) every time the
// caller polls, and a conversion past its bound is ended, but between two looks it may write more
// (and, where the kernel has no Landlock, write wherever the user can). Its processes are bounded
// only where a pids cgroup can be made (as root); elsewhere the bound needs the sandbox. Where
// neither the sandbox nor Landlock keeping signals within the conversion is there, notices() says
// so once (the document list shows it to the host).

#include "documents/BoundedProcess.h"
#include "documents/ConversionFilter.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Told once a run, from the thread that converts: a conversion runs where neither the sandbox
// nor Landlock keeps it from the program and the user's other processes.
class SandboxNotices : public QObject
{
    Q_OBJECT
signals:
    void unconfined();
};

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
    // Whose calls the seccomp filter lets through (ConversionFilter): the renderer's unless set.
    void setCalls(ConversionFilter::Program program) { m_filterFor = program; }
    // A folder where, without the sandbox, the program may make local sockets and nothing else.
    void setSocketFolder(const QString& path) { m_sockets = path; }

    // Sets `process` to run `program` (a path) with `arguments`: inside the sandbox when it can
    // start here, under the supervisor otherwise. A program outside the system folders (the
    // program's own renderer) is made visible read-only under /opt/solvek.
    void prepare(BoundedProcess& process, const QString& program, const QStringList& arguments) const;

    // Whether bubblewrap starts here (probed once; the first time it cannot, the log says so).
    static bool available();
    // The Landlock ABI the kernel offers (0: none), as the supervisor would use it.
    static int landlockAbi();
    // The first Landlock ABI that keeps signals and abstract sockets within a conversion.
    static constexpr int kScopingLandlockAbi = 6;
    // Where the notice of a conversion run unconfined comes from (see SandboxNotices).
    static SandboxNotices* notices();
    // Tests: the bwrap to use (a path that does not start means "no sandbox here"); empty goes back
    // to bwrap from PATH. The next use probes again.
    static void setProgramForTesting(const QString& bwrap);
    // Tests: whether a cgroup counts a conversion's CPU time where one can be made (by default);
    // without, it is counted as where none can be (ConversionUsage), as root too.
    static void setCgroupCountsCpuForTesting(bool counts);
    // Tests: whether the supervisor holds a program to Landlock where the kernel has it (by
    // default); and folders it may write besides its own (a stand-in's log).
    static void setLandlockForTesting(bool used);
    static void setWritableForTesting(const QStringList& folders);
    // Tests: the notice may come again.
    static void resetNoticeForTesting();

    // The executable `name` beside the running program, or beside the library that holds this code
    // (tests and tools link it from the build folder). Empty when neither has it.
    static QString helperExecutable(const QString& name);

private:
    QString m_work;
    QString m_home;
    QString m_temporary;
    QString m_output;
    QString m_sockets;
    ConversionFilter::Program m_filterFor = ConversionFilter::Program::Renderer;
};
