#include "core/UserFolderLock.h"

#include "core/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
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

// Says `line` about `path` in the log the first time this run (a lock that cannot be made stays so
// for a while: every try would say it again).
void sayOnce(const QString& path, const QString& line)
{
    static QMutex mutex;
    static QSet<QString> said;
    QMutexLocker lock(&mutex);
    if (said.contains(path))
        return;
    said.insert(path);
    qWarning().noquote() << line;
}

// The lock file `name` of `folder`, open, locked with `operation` (or, when that is refused at
// once, `otherwise`); -1 when it cannot be. `busy` tells that another holder refused it.
int lockFile(const QString& folder, const char* name, int operation, int otherwise = 0, bool* first = nullptr,
             bool* busy = nullptr)
{
    if (busy)
        *busy = false;
    if (folder.isEmpty())
        return -1;
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    QString why;
    const int fd = PrivateFiles::openFile(path, O_RDWR | O_CREAT, &why);
    if (fd < 0) {
        sayOnce(path, QStringLiteral("lock file not usable: %1 %2").arg(path, why));
        return -1;
    }
    int rc = lockWith(fd, operation);
    if (first)
        *first = rc == 0;
    if (rc != 0 && errno == EWOULDBLOCK && otherwise)
        rc = lockWith(fd, otherwise);
    if (rc != 0) {
        if (busy && errno == EWOULDBLOCK)
            *busy = true;
        else
            sayOnce(path, QStringLiteral("lock not taken: %1 %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The share of a folder another copy holds alone, taken on a thread of its own: the copy that asked
// may be gone (and its descriptor closed) by the time the lock comes.
struct UserFolderLock::Share {
    std::mutex mutex;
    int fd = -1; // a second descriptor of the lock file, closed by whichever side ends last
    bool waiting = true;
    bool gone = false;
};

UserFolderLock::UserFolderLock(const QString& folder)
{
    bool alone = false;
    bool busy = false;
    m_fd = lockFile(folder, kRunningFile, LOCK_EX | LOCK_NB, LOCK_SH | LOCK_NB, &alone, &busy);
    m_alone = m_fd >= 0 && alone;
    if (!busy)
        return;
    // Another copy holds it alone: signing in at this moment, or stopped there. Its share is taken
    // when that copy lets it go; this copy takes nothing for no one's meanwhile.
    const QString path = folder + QLatin1Char('/') + QLatin1String(kRunningFile);
    m_fd = PrivateFiles::openFile(path, O_RDWR, nullptr);
    if (m_fd < 0)
        return;
    m_share = std::make_shared<Share>();
    m_share->fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (m_share->fd < 0)
        return;
    qInfo().noquote() << "per-user folder" << folder
                      << "held alone by another copy; shared once it lets it go";
    std::thread([share = m_share] {
        const int rc = lockWith(share->fd, LOCK_SH);
        std::lock_guard<std::mutex> lock(share->mutex);
        share->waiting = false;
        if (share->gone || rc != 0) {
            ::close(share->fd);
            share->fd = -1;
        }
    }).detach();
}

UserFolderLock::~UserFolderLock()
{
    if (m_share) {
        std::lock_guard<std::mutex> lock(m_share->mutex);
        m_share->gone = true;
        // Still waiting: the thread closes its descriptor once the lock comes.
        if (!m_share->waiting && m_share->fd >= 0) {
            ::close(m_share->fd);
            m_share->fd = -1;
        }
    }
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
    // between (a debugger, SIGSTOP) must not hold this thread for good, so the wait is bounded; the
    // caller reads what it saves only once this returns.
    m_fd = lockFile(folder, kSavingFile, LOCK_EX | LOCK_NB, 0, nullptr, &m_busy);
    QElapsedTimer waited;
    waited.start();
    while (m_fd < 0 && m_busy && waited.elapsed() < kSavingWaitMs) {
        ::usleep(10 * 1000);
        m_fd = lockFile(folder, kSavingFile, LOCK_EX | LOCK_NB, 0, nullptr, &m_busy);
    }
    if (m_fd < 0 && m_busy)
        qWarning().noquote() << "save lock of" << folder << "not taken within" << kSavingWaitMs
                             << "ms; saving without it";
}

UserFolderLock::Saving::Saving(const QString& folder, NoWait)
{
    m_fd = lockFile(folder, kSavingFile, LOCK_EX | LOCK_NB, 0, nullptr, &m_busy);
}

UserFolderLock::Saving::~Saving()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderLock::FolderLock(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(folder);
    m_fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        sayOnce(folder, QStringLiteral("save lock of %1 not usable: %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    if (lockWith(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_busy = errno == EWOULDBLOCK;
        if (!m_busy)
            sayOnce(folder, QStringLiteral("save lock of %1 not usable: %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(m_fd);
        m_fd = -1;
    }
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileLock::FileLock(const QString& lockFile, const QString& name, Kind kind, bool shared)
{
    // No folder for it yet: no file it guards is there either.
    if (!QFileInfo(QFileInfo(lockFile).path()).isDir())
        return;
    QString why;
    m_fd = PrivateFiles::openFile(lockFile, O_RDWR | O_CREAT, &why);
    if (m_fd < 0) {
        sayOnce(lockFile, QStringLiteral("lock file not usable: %1 %2").arg(lockFile, why));
        return;
    }
    // Two bytes a name, far apart from any other name's: the first 60 bits of its digest.
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    quint64 slot = 0;
    for (int i = 0; i < 8; ++i)
        slot = (slot << 8) | quint8(digest.at(i));
    struct flock range {
    };
    range.l_type = shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t((slot >> 4) * 2 + (kind == Kind::Using ? 1 : 0));
    range.l_len = 1;
    int rc;
    while ((rc = ::fcntl(m_fd, F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        m_busy = errno == EAGAIN || errno == EACCES;
        if (!m_busy)
            sayOnce(lockFile, QStringLiteral("lock not taken: %1 %2")
                                  .arg(lockFile, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(m_fd);
        m_fd = -1;
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
