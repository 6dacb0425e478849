#pragma once
// The process's resident size, its peak since the last reset, and the reset (the kernel's
// "clear_refs" 5): what a test reads to bound the memory an operation takes.

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <sys/prctl.h>

namespace testsupport
{

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when unreadable.
inline qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The peak resident size starts again from the current one. A process not dumpable (the program
// makes itself so once it converts without the sandbox) no longer owns its /proc files: it is made
// dumpable for the write, as an ordinary user, and not dumpable again.
inline bool resetPeak()
{
    const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (dumpable == 0)
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = f.open(QIODevice::WriteOnly) && f.write("5") == 1;
    if (dumpable == 0)
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return reset;
}

} // namespace testsupport
