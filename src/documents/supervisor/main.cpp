// solvek-doc-supervisor: stands in front of a converter or the page renderer where the document
// sandbox cannot start (see DocumentSandbox). Without namespaces nothing else keeps a conversion's
// processes together: a child that forks twice and starts a session of its own is reached by no
// process group and no parent. So this process makes itself the subreaper of everything the
// program starts (orphans come back to it, not to init), runs the program, and when the program
// ends, or the thread that started this process goes (the application ended or was killed), or it
// is told to stop (SIGTERM, from BoundedProcess::killTree), it kills every process left below it,
// reaps them all, and exits. No Qt: it is small and starts fast.
//
// Inside the sandbox it stands in front of the program too, for what needs a process of ours in
// the sandbox's own namespaces: the bound on processes (RLIMIT_NPROC counts per user namespace, so
// set there it counts the conversion's processes and threads alone), and handing out the one file
// the program is asked for from a folder that goes with the sandbox.
//
// In both it traces every process of the program from its birth (ptrace: each fork, vfork and
// clone is followed, and a process cloned untraced is refused by the program's filter), so that
// each one's end comes to this process before anybody reaps it, even one whose parent ignores
// SIGCHLD (the kernel then discards its time as it ends, and no parent's count holds it). There
// its CPU time, its own and its threads' (not its children's, which are counted at their own
// end), is read from the process's CPU clock, exact, and reported (--report) before it is let go.
// The tracing changes nothing else for the program: every signal is delivered as it came, a
// process stopped stays stopped, and if this process ends first, every process it traces is
// killed (PTRACE_O_EXITKILL). Where tracing is refused (a Yama ptrace_scope of 2 or 3), the
// program runs untraced and the report says so. This process's own files are closed to the program
// (not dumpable): no process of it can read or write the report through /proc.
//
// With --confine the program is held by Landlock too (see confine() below), applied to it alone,
// between the fork and its exec: it writes nowhere but beneath the --write folders (and into
// /dev/null), reads nothing of /proc but its files of the whole machine (not /proc/keys, nor
// /proc/key-users, nor any process's folder: not the program's memory, environment or limits),
// signals no process and reaches no abstract socket outside the conversion, and can trace none.
// This process stays outside it: it traces, signals and reads the program's processes as before.
//
//   solvek-doc-supervisor [--processes N] [--files N] [--emit FILE] [--filter FD] [--report FD]
//                         [--confine 1] [--write FOLDER]... [--sockets FOLDER] PROGRAM [ARGUMENT...]
//
// PROGRAM is an absolute path, run with this process's environment, working folder and limits.
// --processes N: at most N processes and threads of this user (in its user namespace) once this
// process runs, itself included: past it, forks fail.
// --files N: once the program and all it started have ended, the file systems of the working
// folder, /tmp and /dev/shm (the sandbox's own, in memory) must hold at most N files and folders
// together, and none may be full; otherwise the status is kOverBound and nothing is emitted.
// --emit FILE: the program's standard output goes to standard error; once it and everything it
// started have ended, if it exited with status 0, FILE (relative to the working folder) is copied
// to standard output, when it is a regular file (no link is followed, a FIFO does not block).
// --filter FD: a seccomp filter (as bwrap's --seccomp takes it) installed on the program before it
// starts; a program it cannot be installed on does not run.
// --confine 1: the program runs in a Landlock domain of its own (where the kernel has Landlock;
// where it has none the program runs without, and standard error says so; a kernel that has it
// but refuses the rules: the program does not run).
// --write FOLDER: with --confine, a folder the program may write beneath (at most kMaxWritable).
// --sockets FOLDER: with --confine, a folder the program may make local sockets beneath, nothing
// else (LibreOffice's pipe between its own processes is made in /tmp, whatever it is told).
// --report FD: first "traced" or "untraced <why>", then "<pid> <start> <ns>" for each process that
// ended: its number and start (in ticks after boot, field 22 of /proc/PID/stat) as /proc shows them
// here, and the CPU time its threads used, in nanoseconds. Written before the process is let go, so
// it is in the report before it is gone from /proc. Each line is written whole (one write).
// Exit status: the program's own, or 128 + the signal that ended it (as bwrap reports it, which
// the renderer's log reading relies on); 128 + the signal when told to stop; 127 when PROGRAM
// could not be run; kNotEmitted when FILE could not be copied; kOverBound past --files.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

constexpr int kCannotRun = 127;
constexpr int kNotEmitted = 125;
constexpr int kOverBound = 124;

int fail(const char* what)
{
    std::fprintf(stderr, "solvek-doc-supervisor: %s: %s\n", what, std::strerror(errno));
    return kCannotRun;
}

// The report's descriptor (--report), or -1.
int g_report = -1;

// /proc/PID/`file`, read whole into `text` (at most `size` - 1 bytes); false when unreadable.
bool readProc(long pid, const char* file, char* text, size_t size)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/%s", pid, file);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n;
    do
        n = ::read(fd, text, size - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    return true;
}

// Field `index` of /proc/PID/stat counted from the state (0) after the name, or -1.
long long statField(long pid, int index)
{
    char line[1024];
    if (!readProc(pid, "stat", line, sizeof line))
        return -1;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* field = std::strrchr(line, ')');
    if (!field || field[1] != ' ')
        return -1;
    field += 2;
    for (int i = 0; i < index && field; ++i)
        if ((field = std::strchr(field, ' ')))
            ++field;
    return field ? std::strtoll(field, nullptr, 10) : -1;
}

// The parent of `pid` from /proc, or -1.
long parentOf(long pid)
{
    return long(statField(pid, 1));
}

// Writes `line` to the report in one write; a report nobody reads any more is given up.
void say(const char* line)
{
    if (g_report < 0)
        return;
    const size_t length = std::strlen(line);
    ssize_t written;
    do
        written = ::write(g_report, line, length);
    while (written < 0 && errno == EINTR);
    if (written != ssize_t(length)) {
        ::close(g_report);
        g_report = -1;
    }
}

// Reports the CPU time of `pid`, a process (a thread group's leader) that has ended and waits to be
// reaped: all its threads are gone by then, so its CPU clock holds them all. Another thread's end
// is not reported: its time stays in its process's clock, and the kernel has no process clock by
// a thread's number (EINVAL), so a thread's end costs no look at /proc.
void reportEnded(pid_t pid)
{
    timespec used{};
    // The CPU clock of process `pid` (the kernel's MAKE_PROCESS_CPUCLOCK(pid, CPUCLOCK_SCHED)).
    const clockid_t clock = clockid_t((~unsigned(pid) << 3) | 2U);
    if (g_report < 0 || ::clock_gettime(clock, &used) != 0)
        return;
    const long long start = statField(pid, 19);
    if (start < 0)
        return;
    char line[96];
    std::snprintf(line, sizeof line, "%ld %lld %lld\n", long(pid), start,
                  (long long)used.tv_sec * 1000000000LL + used.tv_nsec);
    say(line);
}

// Lets a traced process that stopped go on as it would untraced: a signal is delivered, a process
// stopped by a signal stays stopped (until SIGCONT), and one stopped for this process (born, or
// having forked) goes on. Not traced (the tracing was refused): nothing to do.
void resume(pid_t pid, int status)
{
    const int signal = WSTOPSIG(status);
    const int event = status >> 16;
    if (event == PTRACE_EVENT_STOP &&
        (signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU))
        ::ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);
    else
        ::ptrace(PTRACE_CONT, pid, nullptr, event == 0 ? reinterpret_cast<void*>(long(signal)) : nullptr);
}

// The next change of a child or of a traced process (waiting for one when `block`): a process that
// ended is reported before it is reaped, a stopped one resumed. Its number and status; 0 when none
// is there yet, -1 when none is left.
pid_t next(bool block, int* status)
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | __WALL | WNOWAIT | (block ? 0 : WNOHANG)) != 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        const pid_t pid = info.si_pid;
        if (pid == 0)
            return 0;
        if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
            reportEnded(pid);
        pid_t reaped;
        while ((reaped = ::waitpid(pid, status, __WALL | WUNTRACED)) < 0 && errno == EINTR) {
        }
        if (reaped != pid)
            continue;
        if (WIFSTOPPED(*status))
            resume(pid, *status);
        return pid;
    }
}

// Sends SIGKILL to every child this process has now.
void killChildren()
{
    const long self = long(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && parentOf(pid) == self)
            ::kill(pid_t(pid), SIGKILL);
    }
    ::closedir(proc);
}

// Kills and reaps everything below this process. A process killed hands its own children to this
// one (the subreaper) before it can be reaped, so killing the children seen after each reaping
// reaches every descendant, and "no child left" means none is.
void sweep(pid_t program, int* programStatus)
{
    for (;;) {
        killChildren();
        int status = 0;
        const pid_t pid = next(true, &status);
        if (pid < 0)
            return; // ECHILD
        if (pid == program && !WIFSTOPPED(status))
            *programStatus = status;
    }
}

int exitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the working folder's, /tmp's and /dev/shm's file systems hold at most `maxNames` names
// together (each counted once) and none is full.
bool withinBounds(long maxNames)
{
    unsigned long seen[3] = {};
    int count = 0;
    unsigned long names = 0;
    for (const char* folder : {".", "/tmp", "/dev/shm"}) {
        struct statvfs fs {
        };
        if (::statvfs(folder, &fs) != 0)
            continue;
        bool again = false;
        for (int i = 0; i < count; ++i)
            again = again || seen[i] == fs.f_fsid;
        if (again)
            continue;
        seen[count++] = fs.f_fsid;
        if (fs.f_blocks > 0 && fs.f_bavail == 0 && !(fs.f_flag & ST_RDONLY)) {
            std::fprintf(stderr, "solvek-doc-supervisor: %s is full\n", folder);
            return false;
        }
        names += fs.f_files - fs.f_ffree;
    }
    if (names > (unsigned long)maxNames) {
        std::fprintf(stderr, "solvek-doc-supervisor: %lu files and folders, over %ld\n", names, maxNames);
        return false;
    }
    return true;
}

// Copies the regular file `name` to standard output; false when it is anything else or a write fails.
bool emit(const char* name)
{
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "solvek-doc-supervisor: %s is not a regular file\n", name);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        for (const char* at = buffer; n > 0;) {
            const ssize_t written = ::write(STDOUT_FILENO, at, size_t(n));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                ::close(fd);
                return false;
            }
            at += written;
            n -= written;
        }
    }
}

// Its priority: the program and all it starts run in the idle class at nice 19 (put there before
// it runs; with RLIMIT_NICE 0, set by BoundedProcess, none of it can go back), this process in the
// ordinary class, where it was started. A traced process that stops (as it clones, as a signal
// comes, as it ends) waits until this process lets it go, and in the idle class a busy machine
// keeps a process that wakes a second at a time: a renderer's first page came three times later
// traced. Its own work is a handful of events a conversion; a program that makes it work more
// (threads or signals by the thousand) has it drop to the idle class for good (holdOwnShare), so
// what it takes from the machine ahead of the conversion stays within kOwnCpuMs and kOwnShare of
// its time.
constexpr long long kOwnCpuMs = 50;
constexpr long long kOwnShare = 50; // a fiftieth
constexpr int kLowestNice = 19;

timespec g_started{};

long long nanosOf(const timespec& at)
{
    return (long long)at.tv_sec * 1000000000LL + at.tv_nsec;
}

// The idle class at nice 19, for the calling process; false when it could not be taken.
bool takeLowestPriority()
{
    const sched_param none{};
    return ::setpriority(PRIO_PROCESS, 0, kLowestNice) == 0 && ::sched_setscheduler(0, SCHED_IDLE, &none) == 0;
}

// Drops this process to the idle class for good once its own CPU time passes its share.
void holdOwnShare()
{
    static bool dropped = false;
    if (dropped)
        return;
    timespec now{}, used{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    if (nanosOf(used) <= kOwnCpuMs * 1000000LL + (nanosOf(now) - nanosOf(g_started)) / kOwnShare)
        return;
    dropped = true;
    takeLowestPriority();
}

// ---- Landlock (the kernel's headers here may be older than the kernel: what is missing is defined) ----

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

// The ruleset's attributes as the newest kernels take them; an older one takes the first fields
// and requires the rest to be 0.
struct RulesetAttributes {
    __u64 handledAccessFs;
    __u64 handledAccessNet;
    __u64 scoped;
};
struct PathBeneath {
    __u64 allowedAccess;
    __s32 parentFd;
} __attribute__((packed));

constexpr int kMaxWritable = 8;
constexpr __u64 kRead = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// What a file (not a folder) may be given.
constexpr __u64 kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
                              LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;
// Files of /proc that name the user's keys (the host's): never read.
const char* const kHiddenProcFiles[] = {"keys", "key-users"};

// What the ruleset being made handles: a rule gives nothing else.
__u64 g_handled = 0;

// Gives `rights` beneath `fd` (closed here); false when the kernel refuses the rule.
bool allow(int ruleset, int fd, __u64 rights)
{
    struct stat info {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    PathBeneath rule{(S_ISDIR(info.st_mode) ? rights : rights & kFileRights) & g_handled, fd};
    const bool added = rule.allowedAccess == 0 ||
                       ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    ::close(fd);
    return added;
}

// Gives `rights` beneath every entry of the folder `path` but the symbolic links (each lookup
// resolves them to what they name, itself covered or not), the numbered ones unless `numbered`
// (in /proc, the processes) and `skipped`. An entry the kernel takes no rule for (a file system
// Landlock cannot name) is left unreadable. False when the folder cannot be read.
bool allowEntries(int ruleset, const char* path, __u64 rights, const char* const* skipped, size_t skippedCount,
                  bool numbered)
{
    DIR* folder = ::opendir(path);
    if (!folder)
        return false;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        bool skip = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
                    (!numbered && name[0] >= '0' && name[0] <= '9');
        for (size_t i = 0; i < skippedCount && !skip; ++i)
            skip = std::strcmp(name, skipped[i]) == 0;
        if (skip)
            continue;
        const int fd = ::openat(dirfd(folder), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {
        };
        if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISLNK(info.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            continue; // gone meanwhile, or a link
        }
        allow(ruleset, fd, rights);
    }
    ::closedir(folder);
    return true;
}

// A Landlock ruleset for the program: reading everything but /proc's processes and its files of
// the user's keys, writing beneath `writable` alone and into /dev/null, making local sockets
// beneath `sockets` (when not null), and, where the kernel
// scopes them, no signal and no abstract socket reaching a process outside. The ruleset's
// descriptor (close-on-exec); -1 with errno ENOSYS or EOPNOTSUPP where the kernel has no
// Landlock, another errno when a rule is refused.
int confine(const char* const* writable, int writableCount, const char* sockets)
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return -1;
    __u64 write = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                  LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                  LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                  LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        write |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        write |= LANDLOCK_ACCESS_FS_TRUNCATE;
    g_handled = kRead | write;
    RulesetAttributes attributes{g_handled, 0, 0};
    if (abi >= 6)
        attributes.scoped = LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET;
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return -1;
    const char* const proc[] = {"proc"};
    bool added = allowEntries(ruleset, "/", kRead, proc, 1, true) &&
                 allowEntries(ruleset, "/proc", kRead & ~LANDLOCK_ACCESS_FS_EXECUTE, kHiddenProcFiles,
                              sizeof kHiddenProcFiles / sizeof *kHiddenProcFiles, false) &&
                 allow(ruleset, ::open("/dev/null", O_PATH | O_CLOEXEC), LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE);
    for (int i = 0; i < writableCount && added; ++i)
        added = allow(ruleset, ::open(writable[i], O_PATH | O_DIRECTORY | O_CLOEXEC), kRead | write);
    if (sockets && added)
        added = allow(ruleset, ::open(sockets, O_PATH | O_DIRECTORY | O_CLOEXEC), kRead | LANDLOCK_ACCESS_FS_MAKE_SOCK);
    if (!added) {
        const int error = errno == ENOSYS || errno == EOPNOTSUPP || errno == 0 ? EINVAL : errno;
        ::close(ruleset);
        errno = error;
        return -1;
    }
    return ruleset;
}

} // namespace

int main(int argc, char* argv[])
{
    long processes = 0;
    long files = 0;
    const char* emitted = nullptr;
    int filterFd = -1;
    bool confined = false;
    const char* writable[kMaxWritable];
    int writableCount = 0;
    const char* sockets = nullptr;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--processes") == 0)
            processes = std::strtol(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--files") == 0)
            files = std::strtol(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--emit") == 0)
            emitted = argv[first + 1];
        else if (std::strcmp(argv[first], "--filter") == 0)
            filterFd = int(std::strtol(argv[first + 1], nullptr, 10));
        else if (std::strcmp(argv[first], "--report") == 0)
            g_report = int(std::strtol(argv[first + 1], nullptr, 10));
        else if (std::strcmp(argv[first], "--confine") == 0)
            confined = std::strcmp(argv[first + 1], "0") != 0;
        else if (std::strcmp(argv[first], "--write") == 0 && writableCount < kMaxWritable)
            writable[writableCount++] = argv[first + 1];
        else if (std::strcmp(argv[first], "--sockets") == 0)
            sockets = argv[first + 1];
        else
            break;
    }
    if (first >= argc || argv[first][0] != '/' || processes < 0 || files < 0) {
        std::fprintf(stderr, "usage: solvek-doc-supervisor [--processes N] [--files N] [--emit FILE] "
                             "[--filter FD] [--report FD] [--confine 1] [--write FOLDER]... [--sockets FOLDER] /PROGRAM [ARGUMENT...]\n");
        return kCannotRun;
    }
    // Neither goes to the program.
    for (const int fd : {filterFd, g_report})
        if (fd >= 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
            return fail("descriptor");
    // The program's filter, read whole before it starts.
    static sock_filter filter[BPF_MAXINSNS];
    size_t filterBytes = 0;
    if (filterFd >= 0) {
        for (ssize_t n = 1; n > 0 && filterBytes < sizeof filter;) {
            n = ::read(filterFd, reinterpret_cast<char*>(filter) + filterBytes, sizeof filter - filterBytes);
            if (n < 0 && errno != EINTR)
                return fail("filter");
            if (n > 0)
                filterBytes += size_t(n);
        }
        ::close(filterFd);
        if (filterBytes == 0 || filterBytes % sizeof(sock_filter) != 0) {
            std::fprintf(stderr, "solvek-doc-supervisor: no filter read\n");
            return kCannotRun;
        }
    }
    // A report nobody reads any more fails its write rather than ending this process.
    std::signal(SIGPIPE, SIG_IGN);
    ::clock_gettime(CLOCK_MONOTONIC, &g_started);
    if (processes > 0) {
        const rlimit bound{rlim_t(processes), rlim_t(processes)};
        if (::setrlimit(RLIMIT_NPROC, &bound) != 0)
            return fail("process bound");
    }
    const pid_t parent = ::getppid();
    // What ends the supervision is taken in turn by sigwaitinfo below, never by a handler. Blocked
    // before the program starts, so that none of it is missed.
    std::signal(SIGCHLD, SIG_DFL);
    sigset_t watched, previous;
    sigemptyset(&watched);
    for (const int watchedSignal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT})
        sigaddset(&watched, watchedSignal);
    if (::sigprocmask(SIG_BLOCK, &watched, &previous) != 0)
        return fail("signals");
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return fail("subreaper");
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return fail("death signal");
    // The thread that started this process may have gone before the death signal was asked for.
    if (::getppid() != parent)
        return 128 + SIGTERM;

    // The program's Landlock domain, made here (this process reads /proc and the folders) and
    // entered by the program alone.
    int ruleset = -1;
    if (confined) {
        ruleset = confine(writable, writableCount, sockets);
        if (ruleset < 0 && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail("confinement");
        if (ruleset < 0)
            std::fprintf(stderr, "solvek-doc-supervisor: not confined: %s\n", std::strerror(errno));
    }

    // The program waits until it is traced: nothing of it runs untraced.
    int traced[2];
    if (::pipe2(traced, O_CLOEXEC) != 0)
        return fail("pipe");
    const pid_t program = ::fork();
    if (program < 0)
        return fail("fork");
    if (program == 0) {
        ::close(traced[1]);
        char go = 0;
        while (::read(traced[0], &go, 1) < 0 && errno == EINTR) {
        }
        if (go != 'g')
            ::_exit(kCannotRun);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        // Nothing of the program runs above the lowest priority.
        if (!takeLowestPriority()) {
            std::fprintf(stderr, "solvek-doc-supervisor: the lowest priority: %s\n", std::strerror(errno));
            ::_exit(kCannotRun);
        }
        // What the program prints is its log; standard output carries the file alone.
        if (emitted && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            ::_exit(kCannotRun);
        // Entered before the filter, which lets no Landlock call through.
        if (ruleset >= 0 && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                             ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)) {
            std::fprintf(stderr, "solvek-doc-supervisor: the confinement: %s\n", std::strerror(errno));
            ::_exit(kCannotRun);
        }
        const sock_fprog program{static_cast<unsigned short>(filterBytes / sizeof(sock_filter)), filter};
        if (filterBytes > 0) {
            // Already set where this process's own filter was installed; otherwise needed now.
            ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
            if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
                std::fprintf(stderr, "solvek-doc-supervisor: the filter: %s\n", std::strerror(errno));
                ::_exit(kCannotRun);
            }
        }
        ::execv(argv[first], argv + first);
        std::fprintf(stderr, "solvek-doc-supervisor: %s: %s\n", argv[first], std::strerror(errno));
        ::_exit(kCannotRun);
    }
    ::close(traced[0]);
    if (ruleset >= 0)
        ::close(ruleset);
    // Everything it starts is traced from its birth, and killed if this process ends first.
    const long options = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SEIZE, program, nullptr, reinterpret_cast<void*>(options)) == 0) {
        say("traced\n");
    } else {
        char why[128];
        std::snprintf(why, sizeof why, "untraced %s\n", std::strerror(errno));
        say(why);
    }
    // Once seized: a process that is not dumpable cannot be traced by an ordinary user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    while (::write(traced[1], "g", 1) < 0 && errno == EINTR) {
    }
    ::close(traced[1]);

    int programStatus = -1;
    int stoppedBy = 0;
    while (programStatus < 0 && stoppedBy == 0) {
        const int received = ::sigwaitinfo(&watched, nullptr);
        if (received < 0)
            continue; // EINTR
        if (received != SIGCHLD) {
            stoppedBy = received;
            continue;
        }
        // Orphans of the program are reaped as they end, traced processes go on; the program's own
        // end ends the supervision.
        int status = 0;
        pid_t pid;
        while ((pid = next(false, &status)) > 0)
            if (pid == program && !WIFSTOPPED(status))
                programStatus = status;
        holdOwnShare();
    }
    sweep(program, &programStatus);
    if (stoppedBy != 0)
        return 128 + stoppedBy;
    const int status = exitStatus(programStatus);
    // Nothing the program started runs any more: what is counted and copied is what it left.
    if (files > 0 && !withinBounds(files))
        return kOverBound;
    if (status == 0 && emitted && !emit(emitted))
        return kNotEmitted;
    return status;
}
