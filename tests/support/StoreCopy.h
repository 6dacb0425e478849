#pragma once
// A copy of the program as far as the settings store goes, in a process of its own (forked): it
// waits for go() when asked to (so that two start at the same moment), runs `body`, says each save
// it was answered as done (ack), and ends with the body's result. It can be killed at any moment,
// as a crash or the host's kill -9 would end it.
//
//   testsupport::StoreCopy copy([&](testsupport::StoreCopy& self) {
//       auto store = testsupport::startIn(file);
//       ... if (store->sync()) self.ack(round); ...
//       return 0;
//   });
//   ... copy.kill(); QVERIFY(copy.acks().last() <= ...);

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

class StoreCopy
{
public:
    explicit StoreCopy(std::function<int(StoreCopy&)> body, bool waitForGo = false)
    {
        int acks[2], go[2];
        if (::pipe2(acks, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(acks[0]);
            ::close(go[1]);
            m_acks = acks[1];
            // Its log is its own: a copy killed in a line of it must not hold the test's.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            char byte;
            if (waitForGo && ::read(go[0], &byte, 1) != 1)
                ::_exit(3);
            ::_exit(body(*this));
        }
        ::close(acks[1]);
        ::close(go[0]);
        m_read = acks[0];
        m_go = go[1];
        ::fcntl(m_read, F_SETFL, O_NONBLOCK);
    }
    ~StoreCopy()
    {
        kill();
        if (m_read >= 0)
            ::close(m_read);
        if (m_go >= 0)
            ::close(m_go);
    }
    StoreCopy(const StoreCopy&) = delete;
    StoreCopy& operator=(const StoreCopy&) = delete;

    bool started() const { return m_pid > 0; }

    // In the copy: the save of `value` was answered as done.
    void ack(qint64 value)
    {
        if (::write(m_acks, &value, sizeof value) != sizeof value)
            ::_exit(4);
    }

    void go()
    {
        const char byte = 'g';
        if (m_go >= 0 && ::write(m_go, &byte, 1) != 1)
            kill();
    }

    // What the copy said it saved, up to now.
    QList<qint64> acks()
    {
        qint64 value;
        while (m_read >= 0 && ::read(m_read, &value, sizeof value) == sizeof value)
            m_acked << value;
        return m_acked;
    }

    // Ended at once, wherever it is.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        reap();
    }

    // Waits for its end: its exit code, or -1 when it did not end by itself.
    int wait()
    {
        reap();
        return m_status;
    }

private:
    void reap()
    {
        int status = 0;
        while (m_pid > 0 && ::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (m_pid > 0)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        acks();
    }

    pid_t m_pid = -1;
    int m_acks = -1; // in the copy
    int m_read = -1;
    int m_go = -1;
    int m_status = -1;
    QList<qint64> m_acked;
};

} // namespace testsupport
