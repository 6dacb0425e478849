#include "core/UserFolderLock.h"

#include "core/PrivateFiles.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{

int lockWith(int fd, int operation)
{
    int rc;
    while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return rc;
}

// The lock file `name` of `folder`, open, locked with `operation` (or, when that is refused at
// once, `otherwise`); -1 when it cannot be.
int lockFile(const QString& folder, const char* name, int operation, int otherwise = 0, bool* first = nullptr,
             bool sayBusy = true)
{
    if (folder.isEmpty())
        return -1;
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    QString why;
    const int fd = PrivateFiles::openFile(path, O_RDWR | O_CREAT, &why);
    if (fd < 0) {
        qWarning().noquote() << "lock file not usable:" << path << why;
        return -1;
    }
    int rc = lockWith(fd, operation);
    if (first)
        *first = rc == 0;
    if (rc != 0 && errno == EWOULDBLOCK && otherwise)
        rc = lockWith(fd, otherwise);
    if (rc != 0) {
        if (sayBusy || errno != EWOULDBLOCK)
            qWarning().noquote() << "lock not taken:" << path << QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

UserFolderLock::UserFolderLock(const QString& folder)
{
    bool alone = false;
    m_fd = lockFile(folder, kRunningFile, LOCK_EX | LOCK_NB, LOCK_SH, &alone);
    m_alone = m_fd >= 0 && alone;
}

UserFolderLock::~UserFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void UserFolderLock::shareAgain()
{
    if (m_fd >= 0 && m_alone)
        lockWith(m_fd, LOCK_SH);
    m_alone = false;
}

UserFolderLock::Saving::Saving(const QString& folder)
{
    // Held by another copy only from its read of a small file to its write: a copy stopped in
    // between (a debugger, SIGSTOP) must not hold this window for good, so the wait is bounded and
    // the save then goes on without the lock (it can only miss what that copy adds meanwhile).
    m_fd = lockFile(folder, kSavingFile, LOCK_EX | LOCK_NB, 0, nullptr, false);
    QElapsedTimer waited;
    waited.start();
    while (m_fd < 0 && !folder.isEmpty() && waited.elapsed() < kSavingWaitMs) {
        ::usleep(10 * 1000);
        m_fd = lockFile(folder, kSavingFile, LOCK_EX | LOCK_NB, 0, nullptr, false);
    }
    if (m_fd < 0 && !folder.isEmpty())
        qWarning().noquote() << "save lock of" << folder << "not taken within" << kSavingWaitMs
                             << "ms; saving without it";
}

UserFolderLock::Saving::~Saving()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
