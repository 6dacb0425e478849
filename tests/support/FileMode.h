#pragma once
// The permission bits of a file or folder as octal text ("600"), "missing" when there is none,
// and a way to set them as an older version left them.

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
