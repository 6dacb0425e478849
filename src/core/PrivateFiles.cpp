#include "core/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void say(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

QString modeText(mode_t mode)
{
    return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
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
    if (::fchmod(fd, mode) == 0)
        return true;
    if (errno != EBADF)
        return false;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::chmod(self.constData(), mode) == 0;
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
    } else if (ok && (st.st_mode & 077) != 0 && !setMode(fd, st.st_mode & 0700)) {
        // Not ours to tighten after all (a read-only file system): usable only if nobody else
        // can write in it.
        ok = (st.st_mode & 022) == 0;
        if (!ok)
            say(why, QStringLiteral("%1 stays writable by others (%2)").arg(path, modeText(st.st_mode)));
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
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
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
    const int fd = ::open(native.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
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
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0 && (st.st_mode & 022) != 0)
        reason = QStringLiteral("%1 stays writable by others (%2)").arg(path, modeText(st.st_mode));
    if (!reason.isEmpty()) {
        ::close(fd);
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

bool PrivateFiles::tighten(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return claim(path, S_ISDIR(st.st_mode), nullptr);
}
