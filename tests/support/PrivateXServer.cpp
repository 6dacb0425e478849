#include "support/PrivateXServer.h"
#include "support/WaitWhileMoving.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport
{
namespace
{
pid_t g_server = 0;

// Registered before the application, libobs and the EGL driver register theirs, so it runs after
// them: they talk to the server until then.
void stopServer()
{
    if (g_server > 0) {
        kill(g_server, SIGTERM);
        waitpid(g_server, nullptr, 0);
        g_server = 0;
    }
}

enum class Start { Up, Ended, StoodStill };

// What the server said (its standard error) and where it stood, for a start that failed.
void tellWhatItSaid(int saidFd, pid_t pid)
{
    if (pid > 0) {
        // Its state and name (a zombie, stopped, or not yet Xvfb), and where in the kernel it was.
        for (const char* what : {"stat", "stack"}) {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), what);
            if (FILE* file = std::fopen(path, "r")) {
                char text[1024] = {};
                const size_t n = std::fread(text, 1, sizeof text - 1, file);
                std::fprintf(stderr, "Xvfb stood still: %s: %.*s\n", what, int(n), text);
                std::fclose(file);
            }
        }
    }
    if (saidFd < 0)
        return;
    char buf[4096];
    ssize_t n = pread(saidFd, buf, sizeof buf, 0);
    if (n > 0)
        std::fprintf(stderr, "Xvfb said:\n%.*s\n", int(n), buf);
}

Start startOnce(int display)
{
    const std::string name = ":" + std::to_string(display);
    char saidPath[] = "/tmp/solvek-xvfb-XXXXXX";
    const int saidFd = mkostemp(saidPath, O_CLOEXEC);
    if (saidFd >= 0)
        unlink(saidPath);
    const auto done = [saidFd](Start start) {
        if (saidFd >= 0)
            close(saidFd);
        return start;
    };
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return done(Start::StoodStill);
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return done(Start::StoodStill);
    }
    if (pid == 0) {
        // Also ends when the test process dies without running its exit handlers.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(saidFd >= 0 ? saidFd : devNull, STDERR_FILENO);
        dup2(fds[1], 3); // dup2 clears close-on-exec on the copy
        const char* args[] = {"Xvfb",         name.c_str(), "-displayfd", "3",   "-screen",
                              "0",            "1920x1080x24", "-nolisten", "tcp", nullptr};
        execvp("Xvfb", const_cast<char* const*>(args));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number and a newline once it accepts connections.
    // A loaded machine slows its start down: the wait goes on while it (or the keymap compiler it
    // runs) moves.
    std::string number;
    bool ended = false;
    waitWhileMoving([&] { return ended || number.find('\n') != std::string::npos; },
                    [pid] { return processTreeMoving(pid); }, kStillMs,
                    [&] {
                        pollfd p = {fds[0], POLLIN, 0};
                        if (poll(&p, 1, 200) <= 0)
                            return;
                        char buf[16];
                        const ssize_t n = read(fds[0], buf, sizeof buf);
                        if (n <= 0)
                            ended = true;
                        else
                            number.append(buf, size_t(n));
                    });
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        tellWhatItSaid(saidFd, ended ? 0 : pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return done(ended ? Start::Ended : Start::StoodStill);
    }
    number.erase(number.find('\n'));
    g_server = pid;
    std::atexit(stopServer);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    return done(Start::Up);
}
} // namespace

// The display is one of thousands, picked by this process's id: servers left to pick the first
// free one themselves raced for the same one when several started at once, and on a loaded
// machine four of five stood still for 20 s ("server already running"). One that ended before it
// said its display (taken by another after all) or that stood still is started again on another,
// twice at most.
bool startPrivateXServer()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int display = 1000 + int((unsigned(getpid()) * 7919u + unsigned(attempt) * 104729u) % 30000u);
        if (startOnce(display) == Start::Up)
            return true;
    }
    std::fprintf(stderr, "private Xvfb did not start\n");
    return false;
}

} // namespace testsupport
