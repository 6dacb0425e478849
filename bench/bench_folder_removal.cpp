// Removing a document's folders (DocumentFolders::remove, which never follows a link and holds one
// descriptor at a time) beside `rm -rf` removing the same tree, in the same run, on the same file
// system. Two shapes of each size: "flat", every folder side by side in one folder, and "tree",
// ten subfolders a folder, level by level; every folder of the last level holds one small file. Prints
// the median of SOLVEK_BENCH_RUNS runs (default 3) of both, in time and in CPU time (what a disk
// makes the removal wait for is the same for both), and their ratios; the goal is removal in time
// in proportion to the tree, about as fast as `rm -rf`.
//
//     cmake -S . -B build -DBUILD_BENCHMARKS=ON && cmake --build build --target bench_folder_removal
//     build/bench/bench_folder_removal [FOLDERS...]      (default 10000 100000)
//
// The trees are made in a folder beside the build (SOLVEK_BENCH_DIR, by default the system's
// temporary folder).
#include "documents/DocumentFolders.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

double cpuSeconds(int who)
{
    struct rusage usage;
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool fileIn(int dir)
{
    const int fd = ::openat(dir, "pic0.png", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "page", 4) == 4;
    return ::close(fd) == 0 && written;
}

// Makes the folder `path` and `count` folders below it: all side by side (fanOut 0), or `fanOut`
// a folder, each level filled before the next and the last cut at `count`. Each folder of the last
// level holds a file.
bool makeTree(const QString& path, long count, int fanOut)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return false;
    const int root = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return false;
    const long perFolder = fanOut == 0 ? count : fanOut;
    long made = 0;
    bool ok = true;
    std::vector<QByteArray> level{QByteArray(".")};
    while (ok && made < count) {
        std::vector<QByteArray> next;
        for (const QByteArray& at : level) {
            for (long i = 0; ok && i < perFolder && made < count; ++i, ++made) {
                const QByteArray name = at + '/' + QByteArray::number(qlonglong(i));
                ok = ::mkdirat(root, name.constData(), 0700) == 0;
                next.push_back(name);
            }
            if (!ok || made >= count)
                break;
        }
        level.swap(next);
    }
    for (const QByteArray& at : level) {
        const int dir = ::openat(root, at.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && fileIn(dir);
        if (dir >= 0)
            ::close(dir);
    }
    ::close(root);
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = qMax(1, qEnvironmentVariableIntValue("SOLVEK_BENCH_RUNS") ?: 3);
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toLong());
    if (sizes.empty())
        sizes = {10000, 100000};
    const QString base = qEnvironmentVariableIsEmpty("SOLVEK_BENCH_DIR")
                             ? QString()
                             : QString::fromLocal8Bit(qgetenv("SOLVEK_BENCH_DIR")) + QStringLiteral("/");
    QTemporaryDir dir(base.isEmpty() ? QString() : base + QStringLiteral("removal-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("%-6s %8s %12s %12s %8s %12s %12s %8s\n", "shape", "folders", "remove (s)", "rm -rf (s)",
                "ratio", "remove cpu", "rm -rf cpu", "ratio");
    for (const long size : sizes) {
        for (const int fanOut : {0, 10}) {
            std::vector<double> ours, rm, oursCpu, rmCpu;
            for (int run = 0; run < runs; ++run) {
                // In turn, so that both see the machine alike.
                for (const bool mine : {true, false}) {
                    const QString tree = dir.filePath(QStringLiteral("tree"));
                    if (!makeTree(tree, size, fanOut)) {
                        std::fprintf(stderr, "could not make %ld folders\n", size);
                        return 1;
                    }
                    ::sync();
                    const double cpuBefore = cpuSeconds(mine ? RUSAGE_THREAD : RUSAGE_CHILDREN);
                    QElapsedTimer clock;
                    clock.start();
                    bool removed;
                    if (mine)
                        removed = DocumentFolders::remove(dir.path(), QStringLiteral("tree"));
                    else
                        removed = QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), tree}) == 0;
                    const double seconds = clock.nsecsElapsed() / 1e9;
                    (mine ? oursCpu : rmCpu)
                        .push_back(cpuSeconds(mine ? RUSAGE_THREAD : RUSAGE_CHILDREN) - cpuBefore);
                    if (!removed || QFile::exists(tree)) {
                        std::fprintf(stderr, "%s left the tree\n", mine ? "remove" : "rm -rf");
                        return 1;
                    }
                    (mine ? ours : rm).push_back(seconds);
                }
            }
            std::printf("%-6s %8ld %12.3f %12.3f %7.2fx %12.3f %12.3f %7.2fx\n",
                        fanOut == 0 ? "flat" : "tree", size, median(ours), median(rm),
                        median(ours) / median(rm), median(oursCpu), median(rmCpu),
                        median(oursCpu) / median(rmCpu));
            std::fflush(stdout);
        }
    }
    return 0;
}
