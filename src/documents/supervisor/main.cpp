// solvek-doc-supervisor: stands in front of a converter or the page renderer where the document
// sandbox cannot start (see DocumentSandbox). Without namespaces nothing else keeps a conversion's
// processes together: a child that forks twice and starts a session of its own is reached by no
// process group and no parent. So this process makes itself the subreaper of everything the
// program starts (orphans come back to it, not to init), runs the program, and when the program
// ends, or the thread that started this process goes (the application ended or was killed), or it
// is told to stop (SIGTERM, from BoundedProcess::killTree), it kills every process left below it,
// reaps them all, and exits. No Qt: it is small and starts fast.
//
//   solvek-doc-supervisor PROGRAM [ARGUMENT...]
//
// PROGRAM is an absolute path, run with this process's environment, working folder and limits.
// Exit status: the program's own, or 128 + the signal that ended it (as bwrap reports it, which
// the renderer's log reading relies on); 128 + the signal when told to stop; 127 when PROGRAM
// could not be run.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int kCannotRun = 127;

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

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: solvek-doc-supervisor /PROGRAM [ARGUMENT...]\n");
        return kCannotRun;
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
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "solvek-doc-supervisor: %s: %s\n", argv[1], std::strerror(errno));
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
    return exitStatus(programStatus);
}
