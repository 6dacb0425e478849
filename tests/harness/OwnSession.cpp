// Linked into every test executable. Run by ctest, a test starts a session of its own, as the
// program's own process is when a desktop starts it. The kernel shares the processors out between
// sessions before it looks at a process's priority, so a document conversion the test starts (in
// the idle class, behind everything of its own session) gets its turn beside whatever else the
// machine runs, as the host's conversions do beside the host's other programs. A test run by hand
// from a terminal stays in the terminal's session, where Ctrl+C reaches it.
#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool ownSession()
{
    if (!std::getenv("SOLVEK_TEST_LABEL")) // set by ctest for every test
        return false;
    const pid_t parent = ::getppid();
    if (::setsid() < 0)
        return false;
    // Out of the terminal's session Ctrl+C reaches ctest alone: the test ends with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // ctest ended before the line above
        ::raise(SIGTERM);
    return true;
}

const bool kOwnSession = ownSession();

} // namespace
