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
//   solvek-doc-supervisor [--processes N] [--files N] [--emit FILE] PROGRAM [ARGUMENT...]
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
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

// The parent of `pid` from /proc, or -1.
long parentOf(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char line[1024];
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    line[n] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* field = std::strrchr(line, ')');
    if (!field || field[1] != ' ')
        return -1;
    field = std::strchr(field + 2, ' ');
    return field ? std::strtol(field + 1, nullptr, 10) : -1;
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
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0)
            return; // ECHILD
        if (pid == program)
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

} // namespace

int main(int argc, char* argv[])
{
    long processes = 0;
    long files = 0;
    const char* emitted = nullptr;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--processes") == 0)
            processes = std::strtol(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--files") == 0)
            files = std::strtol(argv[first + 1], nullptr, 10);
        else if (std::strcmp(argv[first], "--emit") == 0)
            emitted = argv[first + 1];
        else
            break;
    }
    if (first >= argc || argv[first][0] != '/' || processes < 0 || files < 0) {
        std::fprintf(stderr, "usage: solvek-doc-supervisor [--processes N] [--files N] [--emit FILE] "
                             "/PROGRAM [ARGUMENT...]\n");
        return kCannotRun;
    }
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

    const pid_t program = ::fork();
    if (program < 0)
        return fail("fork");
    if (program == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        // What the program prints is its log; standard output carries the file alone.
        if (emitted && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            ::_exit(kCannotRun);
        ::execv(argv[first], argv + first);
        std::fprintf(stderr, "solvek-doc-supervisor: %s: %s\n", argv[first], std::strerror(errno));
        ::_exit(kCannotRun);
    }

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
        // Orphans of the program are reaped as they end; the program's own end ends the supervision.
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0)
            if (pid == program)
                programStatus = status;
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
