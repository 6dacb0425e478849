#include "core/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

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

// Tightening is best effort: a folder of another owner (made by hand, shared) stays usable.
void tightenOrWarn(const QString& path)
{
    if (!PrivateFiles::tighten(path))
        qWarning() << "could not make private:" << path;
}

} // namespace

bool PrivateFiles::makeDir(const QString& root, const QString& below)
{
    if (root.isEmpty())
        return false;
    const QString top = QDir::cleanPath(QDir(root).absolutePath());
    if (!makeWithParents(top))
        return false;
    tightenOrWarn(top);
    const QString rest = QDir::cleanPath(below);
    if (rest.isEmpty() || rest == QLatin1String("."))
        return true;
    if (QDir::isAbsolutePath(rest) || rest == QLatin1String("..") || rest.startsWith(QLatin1String("../")))
        return false;
    QString at = top;
    for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + part;
        if (!makeOne(at))
            return false;
        tightenOrWarn(at);
    }
    return true;
}

bool PrivateFiles::makeFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
        if (fd >= 0)
            ::close(fd);
    }
    return tighten(path);
}

bool PrivateFiles::tighten(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    return ::chmod(native.constData(), st.st_mode & 0700) == 0;
}
