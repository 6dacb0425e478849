#include "documents/DocumentFolders.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

void say(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A descriptor closed when it goes out of scope.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The names of `below`, each a plain name; empty when one is not (an empty name, "." or "..").
QList<QByteArray> namesOf(const QString& below)
{
    QList<QByteArray> names;
    for (const QString& part : below.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
        names << QFile::encodeName(part);
    }
    return names;
}

// `root` (links followed) and below it the folders `names` (no link followed): the last one's
// descriptor, or -1 with errno set (ELOOP or ENOTDIR where a link or a file stands in the way).
int openFolders(const QString& root, const QList<QByteArray>& names)
{
    Fd at(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& name : names) {
        if (at.get() < 0)
            return -1;
        at.reset(::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at.release();
}

// The folder `name` in `parent`, never a link, opened to be emptied: a folder its maker took the
// owner's rights from gets them back (everything below the per-user folder is the user's).
int openToEmpty(int parent, const char* name)
{
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        Fd path(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(path.get());
        if (path.get() >= 0 && ::chmod(self.constData(), 0700) == 0)
            fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 0700) != 0700)
        ::fchmod(fd, (st.st_mode & 07777) | 0700);
    return fd;
}

bool isFolderEntry(int dir, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st;
    return ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes every entry of `dir` that is not a folder (links among them, as links) and says in
// `folder` the name of a folder left in it (empty when there is none). False on an error.
bool clearEntries(int dir, QByteArray* folder)
{
    folder->clear();
    DIR* stream = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!stream)
        return false;
    ::rewinddir(stream);
    bool ok = true;
    while (const dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (isFolderEntry(dir, entry)) {
            *folder = entry->d_name;
            break;
        }
        if (::unlinkat(dir, entry->d_name, 0) != 0 && errno != ENOENT) {
            ok = false;
            break;
        }
    }
    ::closedir(stream);
    return ok;
}

// Empties the folder `name` of `parent` without entering a link. It goes down one folder at a
// time and comes back up through "..", checked against the folder it came from, so a tree of any
// depth holds only one descriptor open at a time.
bool emptyFolder(int parent, const QByteArray& name)
{
    struct Level {
        QByteArray name;
        dev_t device;
        ino_t inode;
    };
    std::vector<Level> levels;
    Fd at(openToEmpty(parent, name.constData()));
    struct stat st;
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0)
        return false;
    levels.push_back({name, st.st_dev, st.st_ino});
    for (;;) {
        QByteArray folder;
        if (!clearEntries(at.get(), &folder))
            return false;
        if (!folder.isEmpty()) {
            Fd below(openToEmpty(at.get(), folder.constData()));
            if (below.get() < 0 || ::fstat(below.get(), &st) != 0)
                return false;
            levels.push_back({folder, st.st_dev, st.st_ino});
            at.reset(below.release());
            continue;
        }
        if (levels.size() == 1)
            return true;
        Fd up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Level& above = levels[levels.size() - 2];
        if (up.get() < 0 || ::fstat(up.get(), &st) != 0 || st.st_dev != above.device ||
            st.st_ino != above.inode)
            return false;
        at.reset(up.release());
        if (::unlinkat(at.get(), levels.back().name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return false;
        levels.pop_back();
    }
}

// Opened for reading without blocking on a FIFO; checked as `check` says, then blocking again.
template <typename Check>
std::unique_ptr<QFile> keepIfFile(int fd, const QString& shown, qint64 maxBytes, QString* why, Check check)
{
    Fd file(fd);
    struct stat st;
    if (file.get() < 0) {
        say(why, errno == ELOOP ? QStringLiteral("%1 is a link").arg(shown)
                                : QStringLiteral("%1: %2").arg(shown, errorText()));
        return nullptr;
    }
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        say(why, QStringLiteral("%1 is not a regular file").arg(shown));
        return nullptr;
    }
    if (!check(st))
        return nullptr;
    if (st.st_size > maxBytes) {
        say(why, QStringLiteral("%1 is larger than %2 bytes").arg(shown).arg(maxBytes));
        return nullptr;
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    auto opened = std::make_unique<QFile>();
    if (!opened->open(file.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        say(why, QStringLiteral("%1: %2").arg(shown, opened->errorString()));
        return nullptr;
    }
    file.release();
    return opened;
}

} // namespace

bool DocumentFolders::remove(const QString& root, const QString& below)
{
    QList<QByteArray> names = namesOf(below);
    if (names.isEmpty() || root.isEmpty())
        return false;
    const QByteArray last = names.takeLast();
    Fd parent(openFolders(root, names));
    if (parent.get() < 0)
        return errno == ENOENT;
    struct stat st;
    if (::fstatat(parent.get(), last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.get(), last.constData(), 0) == 0 || errno == ENOENT;
    return emptyFolder(parent.get(), last) &&
           (::unlinkat(parent.get(), last.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool DocumentFolders::rename(const QString& root, const QString& from, const QString& to)
{
    QList<QByteArray> fromNames = namesOf(from);
    QList<QByteArray> toNames = namesOf(to);
    if (fromNames.isEmpty() || toNames.isEmpty() || root.isEmpty())
        return false;
    const QByteArray fromLast = fromNames.takeLast();
    const QByteArray toLast = toNames.takeLast();
    Fd fromParent(openFolders(root, fromNames));
    Fd toParent(openFolders(root, toNames));
    if (fromParent.get() < 0 || toParent.get() < 0)
        return false;
    if (::renameat2(fromParent.get(), fromLast.constData(), toParent.get(), toLast.constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: nothing else writes below the per-user folder, so
    // a look first is enough.
    struct stat st;
    if (::fstatat(toParent.get(), toLast.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(fromParent.get(), fromLast.constData(), toParent.get(), toLast.constData()) == 0;
}

std::unique_ptr<QFile> DocumentFolders::openOwnFile(const QString& root, const QString& below,
                                                    qint64 maxBytes, QString* why)
{
    QList<QByteArray> names = namesOf(below);
    if (names.isEmpty() || root.isEmpty()) {
        say(why, QStringLiteral("%1 is not a name below %2").arg(below, root));
        return nullptr;
    }
    const QByteArray last = names.takeLast();
    Fd parent(openFolders(root, names));
    if (parent.get() < 0) {
        say(why, QStringLiteral("the folder of %1: %2").arg(below, errorText()));
        return nullptr;
    }
    const int fd =
        ::openat(parent.get(), last.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return keepIfFile(fd, below, maxBytes, why, [&](const struct stat& st) {
        if (st.st_uid != ::geteuid()) {
            say(why, QStringLiteral("%1 belongs to another account (uid %2)").arg(below).arg(st.st_uid));
            return false;
        }
        if (st.st_size == 0) {
            say(why, QStringLiteral("%1 is empty").arg(below));
            return false;
        }
        return true;
    });
}

std::unique_ptr<QFile> DocumentFolders::openChosenFile(const QString& path, qint64 maxBytes, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return keepIfFile(fd, path, maxBytes, why, [](const struct stat&) { return true; });
}
