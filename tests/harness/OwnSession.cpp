// Linked into every test executable. Run by ctest, a test starts a session of its own, as the
// program's own process is when a desktop starts it. The kernel shares the processors out between
// sessions before it looks at a process's priority, so a document conversion the test starts (in
// the idle class, behind everything of its own session) gets its turn beside whatever else the
// machine runs, as the host's conversions do beside the host's other programs. A test run by hand
// from a terminal stays in the terminal's session, where Ctrl+C reaches it.
//
// Out of the terminal's session, Ctrl+C, a hang-up and ctest's own end reach ctest alone, and what
// the test started (an RTMP server, ffmpeg, the simulator) would outlive it. So the process ctest
// starts stays as the test's keeper, and the test itself runs in a child of it, in the new session:
// - the keeper is a child subreaper: whatever the test starts and leaves behind (a server whose
//   parent died, a daemon that detached) becomes the keeper's child, never init's;
// - SIGINT, SIGTERM and SIGHUP that reach the keeper go on to the test's process group, and the
//   test is killed if it is still there 5 s later;
// - the keeper gets SIGTERM when ctest dies (the parent-death signal), and the test SIGKILL when
//   the keeper dies;
// - once the test has ended, however it ended, the keeper ends every process left below it
//   (SIGTERM, then SIGKILL 2 s later) and ends as the test did: its exit code, or its signal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kForwarded[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTestKillAfterMs = 5000; // after a forwarded signal
constexpr int kTermGraceMs = 2000;     // left-overs: SIGTERM, then SIGKILL
constexpr int kGiveUpMs = 20000;       // a process that does not die (stuck in the kernel)

long long nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

bool singleThreaded()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    const ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char* threads = std::strstr(text, "\nThreads:");
    return threads && std::atoi(threads + 9) == 1;
}

// Every living (not zombie) process below `root`, from the parent links in /proc.
std::vector<pid_t> descendantsOf(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    std::vector<pid_t> zombies;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            char path[64];
            std::snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char stat[512];
            const ssize_t got = ::read(fd, stat, sizeof(stat) - 1);
            ::close(fd);
            if (got <= 0)
                continue;
            stat[got] = '\0';
            const char* end = std::strrchr(stat, ')'); // the name may hold anything
            char state = 0;
            int parent = 0;
            if (!end || std::sscanf(end + 1, " %c %d", &state, &parent) != 2)
                continue;
            children.emplace(pid_t(parent), pid);
            if (state == 'Z')
                zombies.push_back(pid);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        const auto range = children.equal_range(pid);
        for (auto it = range.first; it != range.second; ++it) {
            todo.push_back(it->second);
            bool zombie = false;
            for (pid_t z : zombies)
                zombie = zombie || z == it->second;
            if (!zombie)
                found.push_back(it->second);
        }
    }
    return found;
}

void reapAll()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Ends every process below this one: SIGTERM first, SIGKILL to what is still there later.
void endLeftOvers()
{
    const long long start = nowMs();
    bool termed = false;
    for (std::vector<pid_t> left = descendantsOf(::getpid()); !left.empty(); left = descendantsOf(::getpid())) {
        const long long waited = nowMs() - start;
        if (waited > kGiveUpMs) {
            std::fprintf(stderr, "test keeper: %zu process(es) of the test would not end\n", left.size());
            return;
        }
        const bool late = waited > kTermGraceMs;
        if (!termed || late) {
            for (pid_t pid : left) {
                ::kill(pid, late ? SIGKILL : SIGTERM);
                if (!late)
                    ::kill(pid, SIGCONT); // a stopped one takes SIGTERM only once it runs
            }
            termed = true;
        }
        reapAll();
        ::usleep(20000);
        reapAll();
    }
    reapAll();
}

// The keeper: waits for the test, passes signals on, then ends what is left and ends as it did.
[[noreturn]] void keep(pid_t test, const sigset_t& handled, const sigset_t& before)
{
    int status = 0;
    long long killAt = -1;
    for (;;) {
        const timespec tick{0, 200 * 1000 * 1000};
        const int signal = ::sigtimedwait(&handled, nullptr, &tick);
        for (int forwarded : kForwarded) {
            if (signal == forwarded) {
                ::kill(-test, signal); // the test's process group: it and what it started there
                if (killAt < 0)
                    killAt = nowMs() + kTestKillAfterMs;
            }
        }
        pid_t ended;
        bool testEnded = false;
        int childStatus = 0;
        while ((ended = ::waitpid(-1, &childStatus, WNOHANG)) > 0) {
            if (ended == test) {
                status = childStatus;
                testEnded = true;
            }
        }
        if (testEnded)
            break;
        if (killAt >= 0 && nowMs() > killAt)
            ::kill(test, SIGKILL);
    }
    endLeftOvers();
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore); // the test dumped its own
        std::signal(signal, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

bool ownSession()
{
    if (!std::getenv("SOLVEK_TEST_LABEL")) // set by ctest for every test
        return false;
    const pid_t parent = ::getppid();
    // Out of the terminal's session Ctrl+C reaches ctest alone: the keeper (or the test) ends with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // ctest ended before the line above
        ::raise(SIGTERM);
    // A process with threads cannot be split safely: the test then keeps its session alone.
    if (!singleThreaded() || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return ::setsid() >= 0;
    sigset_t handled, before;
    sigemptyset(&handled);
    for (int signal : kForwarded)
        sigaddset(&handled, signal);
    sigaddset(&handled, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    const pid_t keeper = ::getpid();
    const pid_t test = ::fork();
    if (test < 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        return ::setsid() >= 0;
    }
    if (test > 0)
        keep(test, handled, before);
    // The test: a session of its own, and gone with its keeper.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != keeper)
        ::_exit(1);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return ::setsid() >= 0;
}

const bool kOwnSession = ownSession();

} // namespace
