#pragma once
// The permission bits of a file or folder as octal text ("600"), "missing" when there is none,
// and a way to set them as an older version left them; what stands at a path, as text a test can
// compare before and after.

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

inline QString fileMode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? QString::number(st.st_mode & 07777, 8)
                                                                 : QStringLiteral("missing");
}

inline bool setFileMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// What stands at `path`, without following a link: kind, owner, mode, and a link's target, a
// file's bytes or a folder's entries.
inline QString fileEntry(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    QString what = QStringLiteral("%1 uid %2 mode %3")
                       .arg(st.st_mode & S_IFMT)
                       .arg(st.st_uid)
                       .arg(st.st_mode & 07777, 0, 8);
    if (S_ISLNK(st.st_mode)) {
        what += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
    } else if (S_ISREG(st.st_mode)) {
        QFile f(path);
        what += f.open(QIODevice::ReadOnly) ? QStringLiteral(" ") + QString::fromLatin1(f.readAll().toHex())
                                            : QStringLiteral(" unreadable");
    } else if (S_ISDIR(st.st_mode)) {
        what += QStringLiteral(" [") +
                QDir(path)
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)
                    .join(',') +
                QStringLiteral("]");
    }
    return what;
}
