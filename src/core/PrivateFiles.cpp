#include "core/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::atomic<bool> g_ignoreModeChanges{false};

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

void say(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

QString modeText(mode_t mode)
{
    return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
}

// Whether the user is the only member of the group `gid`, as the secure-shell client judges a
// group-writable file of the user's: the user belongs to it (as primary group or listed), nobody
// else is listed, and no other account has it as primary group. A group without any member is not
// the user's: such groups serve set-group-id programs, which act with it.
bool groupIsTheUsersAlone(gid_t gid)
{
    // getpwent walks one cursor shared by the whole process.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const uid_t me = ::geteuid();
    std::vector<char> buffer(4096);
    struct passwd pwEntry;
    struct passwd* mine = nullptr;
    int err;
    while ((err = ::getpwuid_r(me, &pwEntry, buffer.data(), buffer.size(), &mine)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (err != 0 || !mine)
        return false;
    const QByteArray myName(mine->pw_name);
    bool member = mine->pw_gid == gid;
    struct group grEntry;
    struct group* group = nullptr;
    while ((err = ::getgrgid_r(gid, &grEntry, buffer.data(), buffer.size(), &group)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (err != 0 || !group)
        return false;
    for (char** name = group->gr_mem; *name; ++name) {
        if (myName != *name)
            return false;
        member = true;
    }
    if (!member)
        return false;
    bool alone = true;
    ::setpwent();
    while (const struct passwd* account = ::getpwent()) {
        if (account->pw_gid == gid && account->pw_uid != me) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

// Whether anyone but the user (and root) may write, or read, what has this status.
bool othersMayWrite(const struct stat& st)
{
    return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && !groupIsTheUsersAlone(st.st_gid));
}

bool othersMayRead(const struct stat& st)
{
    return (st.st_mode & S_IROTH) != 0 || ((st.st_mode & S_IRGRP) != 0 && !groupIsTheUsersAlone(st.st_gid));
}

bool isDir(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One folder, made 0700 from the start (no moment at 0755; the umask only takes bits away).
bool makeOne(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), 0700) == 0 || (errno == EEXIST && isDir(native));
}

// The folder and whichever of its parents are missing, each made 0700.
bool makeWithParents(const QString& path)
{
    if (isDir(QFile::encodeName(path)))
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeWithParents(parent))
        return false;
    return makeOne(path);
}

// The mode of what `fd` stands for, set without following anything: fchmod where the descriptor
// allows it, the descriptor's own entry in /proc for a path-only one.
bool setMode(int fd, mode_t mode)
{
    if (g_ignoreModeChanges)
        return true;
    if (::fchmod(fd, mode) == 0)
        return true;
    if (errno != EBADF)
        return false;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::chmod(self.constData(), mode) == 0;
}

// Clears the group and other bits of the open entry `st` describes, then reads its mode again: a
// read-only file system refuses the change, and some mounts take it and keep the old mode. Usable
// only if nobody else can write in it after all.
bool tightenOpen(int fd, struct stat& st, const QString& path, QString* why)
{
    setMode(fd, st.st_mode & 0700);
    if (::fstat(fd, &st) == 0 && !othersMayWrite(st))
        return true;
    say(why, QStringLiteral("%1 stays writable by others (%2)").arg(path, modeText(st.st_mode)));
    return false;
}

// Opens the entry itself (a link is not followed, a FIFO does not block) and checks that it is a
// folder or a regular file (as `wantDir` says) of the user's; tightens it to the owner's bits.
// False, with the reason, otherwise.
bool claim(const QString& path, bool wantDir, QString* why)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        say(why, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISLNK(st.st_mode)) {
        say(why, QStringLiteral("%1 is a link").arg(path));
        ok = false;
    } else if (ok && (wantDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
        say(why, QStringLiteral("%1 is not a %2")
                     .arg(path, wantDir ? QStringLiteral("folder") : QStringLiteral("file")));
        ok = false;
    } else if (ok && st.st_uid != ::geteuid()) {
        say(why, QStringLiteral("%1 belongs to another account (uid %2)").arg(path).arg(st.st_uid));
        ok = false;
    } else if (ok && (st.st_mode & 077) != 0) {
        ok = tightenOpen(fd, st, path, why);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool PrivateFiles::sharedFolder(const QString& dir, QString* why)
{
    struct stat st;
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        say(why, QStringLiteral("%1 is no folder").arg(dir));
        return true;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        say(why, QStringLiteral("%1 belongs to another account (uid %2)").arg(dir).arg(st.st_uid));
        return true;
    }
    if ((st.st_mode & S_ISVTX) == 0 && othersMayWrite(st)) {
        say(why, QStringLiteral("others may write in %1 (%2)").arg(dir, modeText(st.st_mode)));
        return true;
    }
    return false;
}

bool PrivateFiles::makeDir(const QString& root, const QString& below, QString* why)
{
    if (root.isEmpty())
        return false;
    const QString top = QDir::cleanPath(QDir(root).absolutePath());
    const QString rest = QDir::cleanPath(below);
    if (QDir::isAbsolutePath(rest) || rest == QLatin1String("..") || rest.startsWith(QLatin1String("../"))) {
        say(why, QStringLiteral("%1 climbs out of %2").arg(below, root));
        return false;
    }
    // Where others may rename entries, the folder checked now need not be the one written later:
    // nothing is made there.
    const QString parent = QFileInfo(top).path();
    if (parent != top && (!makeWithParents(parent) || sharedFolder(parent, why)))
        return false;
    if (!makeOne(top)) {
        say(why, QStringLiteral("%1 cannot be made").arg(top));
        return false;
    }
    if (!claim(top, true, why))
        return false;
    if (rest.isEmpty() || rest == QLatin1String("."))
        return true;
    QString at = top;
    for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        if (!makeOne(at)) {
            say(why, QStringLiteral("%1 cannot be made").arg(at));
            return false;
        }
        if (!claim(at, true, why))
            return false;
    }
    return true;
}

int PrivateFiles::openFile(const QString& path, int flags, QString* why)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking for the open only: a FIFO planted in the file's place must not hang the program.
    // Made exclusively where it may be made, so that a file made here and then refused (its file
    // system keeps it open to others) is not left behind.
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const bool mayMake = (flags & O_CREAT) != 0 && (flags & O_EXCL) == 0;
    int fd = ::open(native.constData(), flags | common | (mayMake ? O_EXCL : 0), 0600);
    const bool made = mayMake && fd >= 0;
    if (fd < 0 && mayMake && errno == EEXIST)
        fd = ::open(native.constData(), (flags & ~O_CREAT) | common);
    if (fd < 0) {
        say(why, errno == ELOOP
                     ? QStringLiteral("%1 is a link").arg(path)
                     : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    struct stat st;
    QString reason;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        reason = QStringLiteral("%1 is not a file").arg(path);
    else if (st.st_uid != ::geteuid())
        reason = QStringLiteral("%1 belongs to another account (uid %2)").arg(path).arg(st.st_uid);
    if (reason.isEmpty() && (st.st_mode & 077) != 0)
        tightenOpen(fd, st, path, &reason);
    if (!reason.isEmpty()) {
        ::close(fd);
        if (made)
            ::unlink(native.constData());
        say(why, reason);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool PrivateFiles::makeFile(const QString& path, QString* why)
{
    const int fd = openFile(path, O_RDONLY | O_CREAT, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool PrivateFiles::usableFile(const QString& path, QString* why)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) {
        say(why, QStringLiteral("%1 is a link").arg(path));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        say(why, QStringLiteral("%1 is not a file").arg(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        say(why, QStringLiteral("%1 belongs to another account (uid %2)").arg(path).arg(st.st_uid));
        return false;
    }
    return true;
}

bool PrivateFiles::tighten(const QString& path, QString* why)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        say(why, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return claim(path, S_ISDIR(st.st_mode), why);
}

QString PrivateFiles::followOwnLinks(const QString& path, QString* why)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return usableFile(path, why) ? path : QString();
    // Each name on the way is looked up in a folder nobody else can write in (or one with the
    // sticky bit, where nobody else can rename the user's entries), and each link met is the
    // user's or root's: so nobody else can change where the path leads, now or at a later save,
    // and the file reached is one the user chose. The file's own folder is one of those folders:
    // whoever could write there could swap the file between this check and a save. The path
    // returned is made of the folders walked, so nothing later goes through a link again.
    const QFileInfo given(path);
    QString at = given.dir().canonicalPath();
    if (at.isEmpty()) {
        say(why, QStringLiteral("%1 is no folder").arg(given.path()));
        return QString();
    }
    QStringList rest{given.fileName()};
    int links = 0;
    while (!rest.isEmpty()) {
        const QString part = rest.takeFirst();
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            at = QFileInfo(at).path(); // `at` holds no link: its parent is the real one
            continue;
        }
        if (sharedFolder(at, why))
            return QString();
        const QString next = (at.endsWith(QLatin1Char('/')) ? at : at + QLatin1Char('/')) + part;
        const QByteArray native = QFile::encodeName(next);
        if (::lstat(native.constData(), &st) != 0) {
            say(why, QStringLiteral("%1: %2").arg(next, QString::fromLocal8Bit(std::strerror(errno))));
            return QString();
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != ::geteuid() && st.st_uid != 0) {
                say(why, QStringLiteral("%1 belongs to another account (uid %2)").arg(next).arg(st.st_uid));
                return QString();
            }
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
            if (++links > kMaxLinks || length <= 0 || length >= target.size()) {
                say(why, QStringLiteral("%1 leads nowhere usable").arg(path));
                return QString();
            }
            target.truncate(int(length));
            if (target.startsWith('/'))
                at = QStringLiteral("/");
            rest = QFile::decodeName(target).split(QLatin1Char('/')) + rest;
            continue;
        }
        if (rest.isEmpty()) {
            if (!S_ISREG(st.st_mode)) {
                say(why, QStringLiteral("%1 is not a file").arg(next));
                return QString();
            }
            if (st.st_uid != ::geteuid()) {
                say(why, QStringLiteral("%1 belongs to another account (uid %2)").arg(next).arg(st.st_uid));
                return QString();
            }
            return next;
        }
        if (!S_ISDIR(st.st_mode)) {
            say(why, QStringLiteral("%1 is no folder").arg(next));
            return QString();
        }
        at = next;
    }
    say(why, QStringLiteral("%1 leads to no file").arg(path));
    return QString();
}

QString PrivateFiles::stillReadableOnce(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !othersMayRead(st))
        return QString();
    static QMutex mutex;
    static auto* named = new QSet<QString>(); // never destroyed: asked while the log closes
    QMutexLocker lock(&mutex);
    const QString key = QFileInfo(path).absoluteFilePath();
    if (named->contains(key))
        return QString();
    named->insert(key);
    return QStringLiteral("%1 stays readable by others (%2)").arg(path, modeText(st.st_mode));
}

void PrivateFiles::ignoreModeChangesForTesting(bool ignore)
{
    g_ignoreModeChanges = ignore;
}
