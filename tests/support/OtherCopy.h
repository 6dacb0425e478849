#pragma once
// Another copy of the program, as far as a lock goes: a child process that takes a flock(2) of the
// folder or file at a path, says so, and holds it doing nothing (as a copy stopped by a debugger or
// SIGSTOP inside its save or its sign-in) until it is let go; then it runs what it was given and
// ends, and its lock goes with it.
//
//   testsupport::OtherCopy other(folder, LOCK_EX);
//   QVERIFY(other.locked());
//   ... what must not wait for it ...
//   other.letGo();

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

class OtherCopy
{
public:
    OtherCopy(const QString& path, int operation, std::function<void()> then = {})
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            const QByteArray name = QFile::encodeName(path);
            const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            char ready = fd >= 0 && ::flock(fd, operation) == 0 ? 'y' : 'n';
            if (::write(up[1], &ready, 1) != 1)
                ::_exit(2);
            char go;
            if (::read(down[0], &go, 1) == 1 && then)
                then();
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        m_go = down[1];
        char ready = 'n';
        m_locked = ::read(up[0], &ready, 1) == 1 && ready == 'y';
        ::close(up[0]);
    }
    ~OtherCopy() { letGo(); }
    bool locked() const { return m_locked; }
    // Lets it go on: it runs what it has to and ends, and its locks go with it.
    void letGo()
    {
        if (m_pid <= 0)
            return;
        const char go = 'g';
        if (::write(m_go, &go, 1) != 1)
            ::kill(m_pid, SIGKILL);
        ::close(m_go);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_locked = false;
};

} // namespace testsupport
