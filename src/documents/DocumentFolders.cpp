#include "documents/DocumentFolders.h"

#include "core/PrivateFiles.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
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
int openFolders(const QByteArray& root, const QList<QByteArray>& names)
{
    Fd at(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& name : names) {
        if (at.get() < 0)
            return -1;
        at.reset(::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at.release();
}

int openFolders(const QString& root, const QList<QByteArray>& names)
{
    return openFolders(QFile::encodeName(root), names);
}

// The folder `name` in `parent`, never a link, opened to be emptied, with its status in `st`: a
// folder its maker took the owner's rights from gets them back (everything below the per-user
// folder is the user's).
int openToEmpty(int parent, const char* name, struct stat* st)
{
    Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 && errno == EACCES) {
        Fd path(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(path.get());
        if (path.get() >= 0 && ::chmod(self.constData(), 0700) == 0)
            fd.reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd.get() < 0 || ::fstat(fd.get(), st) != 0)
        return -1;
    if ((st->st_mode & 0700) != 0700)
        ::fchmod(fd.get(), (st->st_mode & 07777) | 0700);
    return fd.release();
}

bool isFolderEntry(int dir, const struct dirent64* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st;
    return ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// One folder on the way down, and its subfolders read but not yet emptied.
struct Level {
    QByteArray name; // in the folder above
    dev_t device;
    ino_t inode;
    std::vector<char> names; // of the subfolders to empty, each ended by a NUL
    // Where each name starts, by inode number: emptied in that order, they are found in the order
    // the file system keeps them.
    std::vector<std::pair<ino_t, size_t>> pending;
    size_t next = 0;        // the next of `pending`
    bool readToEnd = false; // the last read reached the folder's end
};

constexpr size_t kEntriesBytes = 64 * 1024;

// Reads the folder `dir` from its start: removes at once what is not a folder (links among them,
// as links) and the folders that are empty, and keeps the names of the others in `level` until
// they take DocumentFolders::kReadAheadBytes. False on an error, or when `carryOn` says to stop
// (asked between batches of entries).
bool readFolder(int dir, Level& level, std::vector<char>& entries, const std::function<bool()>& carryOn)
{
    level.names.clear();
    level.pending.clear();
    level.next = 0;
    level.readToEnd = false;
    if (::lseek(dir, 0, SEEK_SET) != 0)
        return false;
    while (!level.readToEnd && level.names.size() < size_t(DocumentFolders::kReadAheadBytes)) {
        if (carryOn && !carryOn())
            return false;
        const ssize_t got = ::getdents64(dir, entries.data(), entries.size());
        if (got < 0)
            return false;
        level.readToEnd = got == 0;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries.data() + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (!isFolderEntry(dir, entry)) {
                if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT)
                    return false;
                continue;
            }
            // An empty folder goes without being opened; any other is emptied first.
            if (::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
                continue;
            level.pending.emplace_back(entry->d_ino, level.names.size());
            level.names.insert(level.names.end(), name, name + std::strlen(name) + 1);
        }
    }
    std::sort(level.pending.begin(), level.pending.end());
    return true;
}

// Empties the folder `name` of `parent` without entering a link. It goes down one folder at a
// time and comes back up through "..", checked against the folder it came from, so a tree of any
// depth holds only one descriptor open at a time. The subfolders read in a folder are remembered
// on the way down, so a folder is read again from its start only once they are gone: a tree is
// removed in time in proportion to its size, however wide its folders are.
bool emptyFolder(int parent, const QByteArray& name, const std::function<bool()>& carryOn)
{
    std::vector<Level> levels;
    std::vector<char> entries(kEntriesBytes);
    struct stat st;
    Fd at(openToEmpty(parent, name.constData(), &st));
    if (at.get() < 0)
        return false;
    levels.push_back({name, st.st_dev, st.st_ino, {}, {}, 0, false});
    if (!readFolder(at.get(), levels.back(), entries, carryOn))
        return false;
    for (;;) {
        Level& here = levels.back();
        if (here.next < here.pending.size()) {
            const QByteArray folder(here.names.data() + here.pending[here.next++].second);
            Fd below(openToEmpty(at.get(), folder.constData(), &st));
            if (below.get() < 0) {
                if (errno == ENOENT)
                    continue; // gone meanwhile
                return false;
            }
            at.reset(below.release());
            levels.push_back({folder, st.st_dev, st.st_ino, {}, {}, 0, false});
            if (!readFolder(at.get(), levels.back(), entries, carryOn))
                return false;
            continue;
        }
        // Empty once a read from its start found nothing left to empty; otherwise it is read
        // again, and holds nothing of what the last read found.
        if (!here.readToEnd || !here.pending.empty()) {
            if (!readFolder(at.get(), here, entries, carryOn))
                return false;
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

// The folder holding `root`/`names`, open, when a folder stands there (its name in `last`); what
// stands there otherwise (a file, a link) is removed at once. -1 when no folder stands there, with
// `gone` saying whether nothing is left.
int folderAbove(const QByteArray& root, QList<QByteArray> names, QByteArray* last, bool* gone)
{
    *gone = false;
    if (names.isEmpty() || root.isEmpty())
        return -1;
    *last = names.takeLast();
    Fd parent(openFolders(root, names));
    struct stat st;
    if (parent.get() < 0 || ::fstatat(parent.get(), last->constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        *gone = errno == ENOENT;
    else if (!S_ISDIR(st.st_mode))
        *gone = ::unlinkat(parent.get(), last->constData(), 0) == 0 || errno == ENOENT;
    else
        return parent.release();
    return -1;
}

// Removes `root`/`names` with everything in it (see DocumentFolders::remove).
bool removeBelow(const QByteArray& root, const QList<QByteArray>& names, const std::function<bool()>& carryOn)
{
    QByteArray last;
    bool gone;
    Fd parent(folderAbove(root, names, &last, &gone));
    if (parent.get() < 0)
        return gone;
    if (::unlinkat(parent.get(), last.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    return emptyFolder(parent.get(), last, carryOn) &&
           (::unlinkat(parent.get(), last.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// The removal thread and its queue. Made once and never destroyed: a removal still under way
// when the program ends is cut short with the process, with nothing of it waited for.
class Removals
{
public:
    static Removals& instance()
    {
        static Removals* const removals = new Removals;
        return *removals;
    }

    // Hands `root`/`names` over, unless it is handed over already and not yet done.
    void add(const QByteArray& root, const QList<QByteArray>& names)
    {
        const QByteArray path = root + '/' + names.join('/');
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queued.contains(path))
            return;
        m_queued.insert(path);
        m_queue.push_back({root, names, path});
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
            if (QCoreApplication::instance())
                qAddPostRoutine([] { DocumentFolders::finishRemovals(); });
        }
        m_changed.notify_all();
    }

    bool wait(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return m_queue.empty() && !m_busy; });
    }

    bool finish(int ms)
    {
        if (wait(ms))
            return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Job& job : m_queue)
            m_queued.remove(job.path);
        m_queue.clear();
        if (m_busy)
            m_cut = true;
        m_changed.notify_all();
        return false;
    }

    void setStep(std::function<void()> step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_step = std::move(step);
    }

private:
    struct Job {
        QByteArray root;
        QList<QByteArray> names;
        QByteArray path;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_queue.empty(); });
            const Job job = m_queue.front();
            m_queue.pop_front();
            m_busy = true;
            const std::function<void()> step = m_step;
            lock.unlock();
            const bool removed = removeBelow(job.root, job.names, [this, &step] {
                if (step)
                    step();
                std::lock_guard<std::mutex> held(m_mutex);
                return !m_cut;
            });
            lock.lock();
            if (!removed && !m_cut)
                qWarning() << "not removed:" << QFile::decodeName(job.path);
            m_cut = false;
            m_busy = false;
            m_queued.remove(job.path);
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    QSet<QByteArray> m_queued; // paths of the removals not yet done, the one under way included
    std::function<void()> m_step;
    bool m_started = false;
    bool m_busy = false;
    bool m_cut = false; // the removal under way ends at its next step
};

const char kAsidePrefix[] = "removing-";
const char kAsideFolder[] = "pdf";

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
    return removeBelow(QFile::encodeName(root), namesOf(below), {});
}

bool DocumentFolders::removeLater(const QString& root, const QString& below)
{
    const QByteArray rootName = QFile::encodeName(root);
    const QList<QByteArray> names = namesOf(below);
    QByteArray last;
    bool gone;
    Fd parent(folderAbove(rootName, names, &last, &gone));
    if (parent.get() < 0)
        return gone;
    // Aside, under a name of its own beside the work folders: the same file system, and a place
    // the start-up looks at.
    Fd aside;
    if (PrivateFiles::makeDir(root, QLatin1String(kAsideFolder)))
        aside.reset(openFolders(root, {QByteArray(kAsideFolder)}));
    for (int attempt = 0; aside.get() >= 0 && attempt < 8; ++attempt) {
        const QByteArray name =
            kAsidePrefix +
            QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        if (::renameat2(parent.get(), last.constData(), aside.get(), name.constData(), RENAME_NOREPLACE) ==
            0) {
            Removals::instance().add(rootName, {QByteArray(kAsideFolder), name});
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    // It cannot be moved (a mount point, no RENAME_NOREPLACE here): removed where it is.
    Removals::instance().add(rootName, names);
    return true;
}

void DocumentFolders::removeLeftovers(const QString& root)
{
    if (root.isEmpty())
        return;
    const QByteArray rootName = QFile::encodeName(root);
    Fd folder(openFolders(root, {QByteArray(kAsideFolder)}));
    if (folder.get() < 0)
        return;
    DIR* stream = ::fdopendir(folder.get());
    if (!stream)
        return;
    folder.release();
    QList<QByteArray> found;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        struct stat st;
        if (isAsideName(QFile::decodeName(name)) &&
            ::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            found << name;
    }
    ::closedir(stream);
    // Those this run set aside and has not removed yet are handed over already.
    for (const QByteArray& name : qAsConst(found))
        Removals::instance().add(rootName, {QByteArray(kAsideFolder), name});
}

bool DocumentFolders::isAsideName(const QString& name)
{
    const QString prefix = QLatin1String(kAsidePrefix);
    return name.size() == prefix.size() + 16 && name.startsWith(prefix) &&
           std::all_of(name.cbegin() + prefix.size(), name.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

bool DocumentFolders::waitForRemovals(int ms)
{
    return Removals::instance().wait(ms);
}

bool DocumentFolders::finishRemovals(int ms)
{
    return Removals::instance().finish(ms);
}

void DocumentFolders::setRemovalStepForTesting(std::function<void()> step)
{
    Removals::instance().setStep(std::move(step));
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
