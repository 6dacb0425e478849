#include "documents/ConversionCgroups.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// How long what is left in a group may take to go.
constexpr int kEndMs = 5000;

// The cgroups of one conversion: in each controller's hierarchy (cgroup v1) below this process's
// group, or (v2) one group beside this process's group where its parent hands out the
// controllers (CPU time is counted in every v2 group). A controller none can be made for is left
// out of `made`; `cpuCounter` is the file that counts CPU time, when one was made. Joining a group
// costs the starting process the kernel's wait for other CPUs (cgroup v1: 0.1-0.2 s on a busy
// machine).
//
// A group of the conversion's own is never a scheduling group of equal weight: where it shares the
// processors out too (cgroup v2's cpu controller, or v1's cpu controller mounted with cpuacct), it
// is made an idle one (cpu.idle), or of the least weight, lest the conversion's processes take as
// large a share together as the program's.
QStringList makeGroups(const ConversionCgroups::Bounds& bounds, QList<QByteArray>* made, QString* cpuCounter)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    QFile groups(QStringLiteral("/proc/self/cgroup"));
    if (!mounts.open(QIODevice::ReadOnly) || !groups.open(QIODevice::ReadOnly))
        return QStringList();
    QHash<QByteArray, QString> v1Mounts;
    QString v2Mount;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const int dash = line.indexOf(" - ");
        const QList<QByteArray> fields = line.left(dash).split(' ');
        const QList<QByteArray> rest = line.mid(dash + 3).split(' ');
        if (dash < 0 || fields.size() < 5 || rest.size() < 3)
            continue;
        if (rest[0] == "cgroup") {
            for (const QByteArray& option : rest[2].split(','))
                if (option == "pids" || option == "memory" || option == "cpuacct")
                    v1Mounts.insert(option, QString::fromLocal8Bit(fields[4]));
        } else if (rest[0] == "cgroup2") {
            v2Mount = QString::fromLocal8Bit(fields[4]);
        }
    }
    QHash<QByteArray, QString> v1Paths;
    QString v2Path;
    for (const QByteArray& line : groups.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(fields[0].size() + fields[1].size() + 2));
        for (const QByteArray& controller : fields[1].split(','))
            v1Paths.insert(controller, path);
        if (fields[0] == "0" && fields[1].isEmpty())
            v2Path = path;
    }
    // The folder a group of `controller` goes in, and whether it is cgroup v2's.
    const auto parentFor = [&](const QByteArray& controller, bool* v2) -> QString {
        *v2 = false;
        if (v1Mounts.contains(controller))
            return v1Paths.contains(controller) ? v1Mounts.value(controller) + v1Paths.value(controller)
                                                : QString();
        if (v2Mount.isEmpty() || v2Path.isEmpty())
            return QString();
        // A v2 group that holds processes hands out no controller: the new one goes beside it.
        // Every v2 group counts its CPU time, handed out or not.
        const QString above = v2Path == QLatin1String("/") ? v2Path : QFileInfo(v2Path).path();
        QFile control(v2Mount + above + QStringLiteral("/cgroup.subtree_control"));
        if (controller != "cpuacct" && (!control.open(QIODevice::ReadOnly) ||
                                        !control.readAll().simplified().split(' ').contains(controller)))
            return QString();
        *v2 = true;
        return v2Mount + above;
    };
    const auto write = [](const QString& file, const QByteArray& value) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(value) == value.size() && out.flush();
    };
    static std::atomic<int> count{0};
    QHash<QString, QString> groupIn; // parent folder -> the group made there
    QStringList result;              // the groups that bound something
    const QList<QPair<QByteArray, qint64>> wanted{
        {"pids", bounds.processes}, {"memory", bounds.memoryBytes}, {"cpuacct", bounds.cpuTime ? 1 : 0}};
    for (const auto& controller : wanted) {
        if (controller.second <= 0)
            continue;
        bool v2 = false;
        const QString parent = parentFor(controller.first, &v2);
        if (parent.isEmpty())
            continue;
        QString group = groupIn.value(parent);
        if (group.isEmpty()) {
            // The groups a killed program left (empty once its supervisor has ended their processes).
            for (const QString& name : QDir(parent).entryList({QStringLiteral("solvek-doc-*")}, QDir::Dirs)) {
                const qint64 owner = name.section(QLatin1Char('-'), 2, 2).toLongLong();
                if (owner > 0 && ::kill(pid_t(owner), 0) != 0 && errno == ESRCH)
                    ::rmdir(QFile::encodeName(parent + QLatin1Char('/') + name).constData());
            }
            group = QStringLiteral("%1/solvek-doc-%2-%3")
                        .arg(parent)
                        .arg(QCoreApplication::applicationPid())
                        .arg(count.fetch_add(1));
            if (::mkdir(QFile::encodeName(group).constData(), 0700) != 0)
                continue;
            groupIn.insert(parent, group);
            // Files only a group that shares out the processors has; absent, nothing is written.
            if (QFileInfo::exists(group + QStringLiteral("/cpu.idle")))
                write(group + QStringLiteral("/cpu.idle"), "1");
            if (QFileInfo::exists(group + QStringLiteral("/cpu.weight")))
                write(group + QStringLiteral("/cpu.weight"), "1");
            if (QFileInfo::exists(group + QStringLiteral("/cpu.shares")))
                write(group + QStringLiteral("/cpu.shares"), "2");
        }
        const QByteArray value = QByteArray::number(controller.second);
        bool bounded = false;
        if (controller.first == "pids") {
            bounded = write(group + QStringLiteral("/pids.max"), value);
        } else if (controller.first == "cpuacct") {
            *cpuCounter = group + (v2 ? QStringLiteral("/cpu.stat") : QStringLiteral("/cpuacct.usage"));
            bounded = QFileInfo::exists(*cpuCounter);
            if (!bounded)
                cpuCounter->clear();
        } else if (v2) {
            bounded = write(group + QStringLiteral("/memory.max"), value);
            // No swap to pass the bound by, and a conversion past it ends whole.
            write(group + QStringLiteral("/memory.swap.max"), "0");
            write(group + QStringLiteral("/memory.oom.group"), "1");
        } else {
            bounded = write(group + QStringLiteral("/memory.limit_in_bytes"), value);
            // Memory and swap together, where swap is counted.
            write(group + QStringLiteral("/memory.memsw.limit_in_bytes"), value);
        }
        if (bounded) {
            *made << controller.first;
            if (!result.contains(group))
                result << group;
        }
    }
    // A group that bounds nothing goes.
    for (const QString& group : qAsConst(groupIn))
        if (!result.contains(group))
            ::rmdir(QFile::encodeName(group).constData());
    return result;
}

// The CPU time a cgroup's processes have used, from its counter (cgroup v1's cpuacct.usage, in

} // namespace

void ConversionCgroups::make(const Bounds& bounds)
{
    remove();
    QList<QByteArray> bounded;
    if (bounds.processes > 0 || bounds.memoryBytes > 0 || bounds.cpuTime)
        m_groups = makeGroups(bounds, &bounded, &m_cpuCounter);
    for (int i = 0; i < m_groups.size() && i < kMaxGroups; ++i) {
        m_procs[i] = ::open(QFile::encodeName(m_groups.at(i) + QStringLiteral("/cgroup.procs")).constData(),
                            O_WRONLY | O_CLOEXEC);
        if (m_procs[i] < 0) {
            bounded.clear(); // not joined: nothing is bounded by it
            m_cpuCounter.clear();
        }
    }
    static std::atomic<bool> loggedPids{false};
    if (bounds.processes > 0 && !bounded.contains("pids") && !loggedPids.exchange(true))
        qWarning() << "no pids cgroup can be made: the processes of conversions run as root are not bounded";
    static std::atomic<bool> loggedMemory{false};
    if (bounds.memoryBytes > 0 && !bounded.contains("memory") && !loggedMemory.exchange(true))
        qWarning() << "no memory cgroup can be made: a conversion's memory is bounded in each process and "
                      "as files, not in total";
}

void ConversionCgroups::join() const
{
    for (const int procs : m_procs)
        if (procs >= 0)
            (void)!::write(procs, "0", 1);
}

qint64 ConversionCgroups::cpuMs() const
{
    if (m_cpuCounter.isEmpty())
        return 0;
    QFile file(m_cpuCounter);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.read(4096);
    if (!m_cpuCounter.endsWith(QLatin1String("cpu.stat")))
        return text.trimmed().toLongLong() / 1000000;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("usage_usec "))
            return line.mid(11).trimmed().toLongLong() / 1000;
    return 0;
}

void ConversionCgroups::remove()
{
    for (int& procs : m_procs) {
        if (procs >= 0)
            ::close(procs);
        procs = -1;
    }
    m_cpuCounter.clear();
    // A cgroup goes once nothing is in it: what is left of the conversion is killed first.
    QElapsedTimer clock;
    clock.start();
    for (const QString& group : qAsConst(m_groups)) {
        const QByteArray path = QFile::encodeName(group);
        while (::rmdir(path.constData()) != 0 && errno == EBUSY && clock.elapsed() < kEndMs) {
            QFile procs(group + QStringLiteral("/cgroup.procs"));
            if (procs.open(QIODevice::ReadOnly))
                for (const QByteArray& pid : procs.readAll().split('\n'))
                    if (pid.toLongLong() > 0)
                        ::kill(pid_t(pid.toLongLong()), SIGKILL);
            QThread::msleep(5);
        }
    }
    m_groups.clear();
}
