#include "documents/DocumentSandbox.h"

#include "documents/BoundedProcess.h"
#include "documents/ConversionFilter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif

namespace
{

constexpr int kProbeMs = 10000;
const char kSupervisorName[] = "solvek-doc-supervisor";
// HOME outside the sandbox for a program given none: inside it is the sandbox's own /tmp, outside
// /tmp is everyone's, and a file another user left under /tmp/.config must not be read as ours.
const char kNoHome[] = "/nonexistent";
// Where the supervisor is seen inside the sandbox.
const char kSupervisorInside[] = "/opt/solvek/solvek-doc-supervisor";

// The system folders a converter runs from, read-only. /etc is not among them (it holds the
// host's accounts and secrets): only what loaders, fonts and LibreOffice read from it.
const char* const kSystemFolders[] = {"/usr"};
const char* const kTopLinks[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
const char* const kSystemFilesTry[] = {"/etc/ld.so.cache", "/etc/fonts", "/etc/libreoffice",
                                       "/var/cache/fontconfig"};
// Files of /proc that tell of the host's own user beyond the sandbox, seen empty inside.
const char* const kHiddenProcFiles[] = {"/proc/keys", "/proc/key-users"};
// The locale of the host's session (paper size, number formats), the only variables kept.
const char* const kKeptVariables[] = {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_PAPER"};

QMutex& probeMutex()
{
    static QMutex mutex;
    return mutex;
}
// Guarded by probeMutex.
QString g_programOverride;
bool g_overridden = false;
int g_state = -1; // -1 not probed, 0 missing, 1 works
QString g_program;
bool g_supervisorMissingLogged = false;
std::atomic<bool> g_cgroupCountsCpu{true};
std::atomic<bool> g_landlockUsed{true};
std::atomic<bool> g_noticeGiven{false};
QStringList g_writableForTesting; // guarded by probeMutex
// landlock_create_ruleset's flag that asks for the ABI.
constexpr unsigned kLandlockVersion = 1U << 0;

bool isSystemPath(const QString& path)
{
    for (const char* folder : kSystemFolders)
        if (path.startsWith(QLatin1String(folder) + QLatin1Char('/')))
            return true;
    return false;
}

// The environment a program gets, inside the sandbox and out: nothing else of the program's own.
QList<QPair<QString, QString>> sandboxVariables(const QString& home, const QString& temporary)
{
    QList<QPair<QString, QString>> variables{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                             {QStringLiteral("HOME"), home}};
    if (!temporary.isEmpty())
        variables.append({QStringLiteral("TMPDIR"), temporary});
    for (const char* name : kKeptVariables) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            variables.append({QLatin1String(name), QString::fromLocal8Bit(value)});
    }
    return variables;
}

QStringList baseArguments(const QString& home, const QString& temporary)
{
    // A user namespace of its own, so that none can be made inside (--disable-userns): code
    // inside could otherwise become root of a namespace of its own and mount what it likes.
    // No session of its own: the scheduler shares the processors out between sessions first, and
    // in the program's the conversion runs below the program's own threads (see BoundedProcess).
    // What a session of its own kept out (a character pushed into the program's terminal) the
    // seccomp filter refuses.
    QStringList args{QStringLiteral("--unshare-all"),    QStringLiteral("--unshare-user"),
                     QStringLiteral("--disable-userns"), QStringLiteral("--die-with-parent"),
                     QStringLiteral("--cap-drop"),       QStringLiteral("ALL"),
                     QStringLiteral("--clearenv")};
    for (const char* folder : kSystemFolders)
        args << QStringLiteral("--ro-bind") << QLatin1String(folder) << QLatin1String(folder);
    for (const char* link : kTopLinks) {
        const QFileInfo info{QString::fromLatin1(link)};
        if (info.isSymLink())
            args << QStringLiteral("--symlink") << info.symLinkTarget() << QLatin1String(link);
        else if (info.isDir())
            args << QStringLiteral("--ro-bind") << QLatin1String(link) << QLatin1String(link);
    }
    for (const char* path : kSystemFilesTry)
        args << QStringLiteral("--ro-bind-try") << QLatin1String(path) << QLatin1String(path);
    // /proc read-only: through /proc/self/autogroup a process could lower the priority the
    // scheduler gives the whole session, the program's.
    // /dev is a file system in memory of its own: read-only, with a small /dev/shm.
    args << QStringLiteral("--proc") << QStringLiteral("/proc");
    // /proc/keys and /proc/key-users list the names and sizes of the user's keys, the host's, to
    // whoever has the user's id: empty inside (the null device, which reads as nothing).
    for (const char* keys : kHiddenProcFiles)
        if (QFileInfo::exists(QLatin1String(keys)))
            args << QStringLiteral("--dev-bind") << QStringLiteral("/dev/null") << QLatin1String(keys);
    args << QStringLiteral("--remount-ro") << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev")
         << QStringLiteral("--size") << QString::number(DocumentSandbox::kShmBytes)
         << QStringLiteral("--tmpfs") << QStringLiteral("/dev/shm") << QStringLiteral("--remount-ro")
         << QStringLiteral("/dev") << QStringLiteral("--size") << QString::number(DocumentSandbox::kTmpBytes)
         << QStringLiteral("--tmpfs") << QStringLiteral("/tmp");
    for (const auto& variable : sandboxVariables(home.isEmpty() ? QStringLiteral("/tmp") : home, temporary))
        args << QStringLiteral("--setenv") << variable.first << variable.second;
    return args;
}

// The last of the sandbox's arguments, once every mount point is made: the root, a file system in
// memory, becomes read-only too.
QStringList closingArguments()
{
    return {QStringLiteral("--remount-ro"), QStringLiteral("/")};
}

// The bwrap to run, or empty where the sandbox cannot start. Probed once: bwrap is run on
// /usr/bin/true with the arguments every sandbox has.
QString sandboxProgram()
{
    QMutexLocker lock(&probeMutex());
    if (g_state >= 0)
        return g_program;
    const QString bwrap =
        g_overridden ? g_programOverride : QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    QString why;
    if (bwrap.isEmpty()) {
        why = QStringLiteral("bwrap is not installed");
    } else {
        // The program's own check, at its own priority: a busy machine slows it down, and the
        // wait goes on for as long as it moves; only one that stood still kProbeMs is taken for
        // a sandbox that does not work (and the documents then go without it).
        BoundedProcess probe(BoundedProcess::Limits{});
        probe.setOwnPriority();
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(bwrap, baseArguments(QString(), QString()) << closingArguments() << QStringLiteral("--")
                                                               << QStringLiteral("/usr/bin/true"));
        const auto finished = [&probe] {
            QElapsedTimer still;
            still.start();
            ConversionUsage usage;
            qint64 moved = -1;
            while (!probe.waitForFinished(200)) {
                if (probe.state() == QProcess::NotRunning)
                    return true;
                usage.look("/proc", QList<qint64>{probe.processId()} + BoundedProcess::descendantsOf(probe.processId()));
                const qint64 now = usage.cpuMs() + usage.waitedMs() + usage.openFiles();
                if (now != moved) {
                    moved = now;
                    still.restart();
                } else if (still.elapsed() > kProbeMs) {
                    return false;
                }
            }
            return true;
        };
        if (!probe.waitForStarted(kProbeMs))
            why = QStringLiteral("bwrap does not start: ") + probe.errorString();
        else if (!finished())
            why = QStringLiteral("bwrap did not finish");
        else if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            why = QStringLiteral("bwrap failed: ") +
                  QString::fromLocal8Bit(probe.readAll().left(512)).trimmed();
        if (probe.state() != QProcess::NotRunning)
            probe.killTree();
    }
    g_state = why.isEmpty() ? 1 : 0;
    g_program = why.isEmpty() ? bwrap : QString();
    if (!why.isEmpty())
        qWarning().noquote() << "document sandbox missing (" + why +
                                    "): documents from outside are converted and rendered without it; not "
                                    "contained then: the host's files are within the converter's and the "
                                    "renderer's reach, and where it cannot be traced, a process they start "
                                    "that leaves their process group outlives the conversion when they end "
                                    "their supervisor first";
    return g_program;
}

// The supervisor of programs run without the sandbox, or empty (the log says so once).
QString supervisorProgram()
{
    const QString supervisor = DocumentSandbox::helperExecutable(QLatin1String(kSupervisorName));
    QMutexLocker lock(&probeMutex());
    if (supervisor.isEmpty() && !g_supervisorMissingLogged) {
        g_supervisorMissingLogged = true;
        qWarning().noquote() << QStringLiteral("%1 is not beside the program: a conversion's processes are "
                                               "not bounded, Office files give no PDF, and what a converter "
                                               "starts without the sandbox may outlive it")
                                    .arg(QLatin1String(kSupervisorName));
    }
    return supervisor;
}

// What the supervisor is told to hold the program to (see solvek-doc-supervisor): Landlock, where
// the kernel has it, with the folders it may write: inside the sandbox its work folder, /tmp and
// /dev/shm, the sandbox's own; outside it the work folder alone (and a folder for local sockets).
QStringList confinement(bool sandboxed, const QString& work, const QString& sockets)
{
    if (!g_landlockUsed.load() || DocumentSandbox::landlockAbi() < 1)
        return {};
    QStringList writable;
    if (!work.isEmpty())
        writable << (sandboxed ? QLatin1String(DocumentSandbox::kWorkInside) : work);
    if (sandboxed) {
        writable << QStringLiteral("/tmp") << QStringLiteral("/dev/shm");
    } else {
        QMutexLocker lock(&probeMutex());
        writable << g_writableForTesting;
    }
    QStringList arguments{QStringLiteral("--confine"), QStringLiteral("1")};
    for (const QString& folder : qAsConst(writable))
        arguments << QStringLiteral("--write") << folder;
    if (!sandboxed && !sockets.isEmpty())
        arguments << QStringLiteral("--sockets") << sockets;
    return arguments;
}

} // namespace


qint64 DocumentSandbox::workBytesFor(qint64 documentBytes)
{
    return qBound(kWorkFloorBytes, kWorkTimes * qMax<qint64>(0, documentBytes), kWorkCeilingBytes);
}

int DocumentSandbox::maxProcesses()
{
    return kProcessesBase + kProcessesPerCore * qMax(1, QThread::idealThreadCount());
}

bool DocumentSandbox::available()
{
    return !sandboxProgram().isEmpty();
}

int DocumentSandbox::landlockAbi()
{
    static const int abi = [] {
        const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockVersion);
        return version > 0 ? int(version) : 0;
    }();
    return abi;
}

SandboxNotices* DocumentSandbox::notices()
{
    static SandboxNotices* const notices = new SandboxNotices;
    return notices;
}

void DocumentSandbox::setLandlockForTesting(bool used)
{
    g_landlockUsed.store(used);
}

void DocumentSandbox::setWritableForTesting(const QStringList& folders)
{
    QMutexLocker lock(&probeMutex());
    g_writableForTesting = folders;
}

void DocumentSandbox::resetNoticeForTesting()
{
    g_noticeGiven.store(false);
}

void DocumentSandbox::setProgramForTesting(const QString& bwrap)
{
    QMutexLocker lock(&probeMutex());
    g_overridden = !bwrap.isEmpty();
    g_programOverride = bwrap;
    g_state = -1;
    g_program.clear();
}

void DocumentSandbox::setCgroupCountsCpuForTesting(bool counts)
{
    g_cgroupCountsCpu.store(counts);
}

QString DocumentSandbox::workFolderInside() const
{
    if (m_work.isEmpty())
        return QString();
    return available() ? QLatin1String(kWorkInside) : m_work;
}

QString DocumentSandbox::helperExecutable(const QString& name)
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&DocumentSandbox::helperExecutable), &info) && info.dli_fname)
        folders << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    for (const QString& folder : qAsConst(folders)) {
        const QFileInfo helper(folder + QLatin1Char('/') + name);
        if (helper.isFile() && helper.isExecutable())
            return helper.absoluteFilePath();
    }
    return QString();
}

void DocumentSandbox::prepare(BoundedProcess& process, const QString& program,
                              const QStringList& arguments) const
{
    process.m_supervised = false;
    process.m_supervisorLowers = false;
    process.m_memoryFolders.clear();
    process.m_inside = 0;
    process.m_diskFolder.clear();
    process.endGroup();
    process.closeHandedOver();
    process.m_installFilter = false;
    process.m_filterFor = m_filterFor;
    process.m_dropCapabilities = false;
    process.m_usage = ConversionUsage();
    process.m_usageLooked.invalidate();
    process.m_cpuUsedMs = 0;
    const BoundedProcess::Limits& limits = process.m_limits;
    // The kernel holds root to no RLIMIT_NPROC: its processes are bounded by a cgroup of their own.
    // The memory of all of them together is bounded by a cgroup wherever one can be made.
    ConversionCgroups::Bounds bounds;
    if (limits.processes > 0 && ::geteuid() == 0)
        bounds.processes = limits.processes;
    if (limits.memoryBytes > 0 && BoundedProcess::kAddressSpaceBoundable)
        bounds.memoryBytes = memoryInTotal(limits.memoryBytes, limits.diskBytes);
    bounds.cpuTime = limits.cpuMs > 0 && g_cgroupCountsCpu.load();
    process.m_cgroups.make(bounds);
    const bool filtered = ConversionFilter::available();
    const QString supervisor = supervisorProgram();
    QStringList supervision;
    if (!m_output.isEmpty())
        supervision << QStringLiteral("--emit") << m_output;
    if (!supervisor.isEmpty()) {
        // The supervisor installs the program's filter on the program (its own lets it trace), and
        // reports the CPU time of each process that ended.
        if (filtered) {
            process.m_programFilterFd = ConversionFilter::pipe(m_filterFor);
            if (process.m_programFilterFd < 0)
                qWarning().noquote() << "no seccomp filter for a conversion:" << std::strerror(errno);
            else
                supervision << QStringLiteral("--filter") << QString::number(process.m_programFilterFd);
        }
        const int report = process.makeReport();
        if (report >= 0)
            supervision << QStringLiteral("--report") << QString::number(report);
    }
    const QString bwrap = sandboxProgram();
    if (bwrap.isEmpty()) {
        // What the sandbox would give, less the namespaces: its environment (and PWD, which bwrap
        // sets), its starting folder (the work folder, where names given to the program are
        // relative to) and, through BoundedProcess, a process group the program holds.
        const QString folder = !m_work.isEmpty() ? m_work : QStringLiteral("/");
        QProcessEnvironment environment;
        for (const auto& variable :
             sandboxVariables(m_home.isEmpty() ? QLatin1String(kNoHome) : m_home, m_temporary))
            environment.insert(variable.first, variable.second);
        environment.insert(QStringLiteral("PWD"), folder);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        if (!m_work.isEmpty())
            process.m_diskFolder = m_work;
        const QString path = QFileInfo(program).absoluteFilePath();
        process.m_supervised = !supervisor.isEmpty();
        process.m_supervisorLowers = process.m_supervised;
        if (process.m_supervised)
            process.holdGroup();
        // Nothing of the user's may open this process's memory (/proc/PID/mem), nor trace it: the
        // conversion runs as this user, beside it. (The log's crash path makes it dumpable again
        // for its core file.)
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        const QStringList confined = process.m_supervised ? confinement(false, m_work, m_sockets) : QStringList();
        if ((confined.isEmpty() || landlockAbi() < kScopingLandlockAbi) && !g_noticeGiven.exchange(true)) {
            qWarning().noquote() << (confined.isEmpty()
                                         ? "a conversion runs unconfined: it may write wherever the user "
                                           "may, and signal this program"
                                         : "a conversion runs without the sandbox, on a kernel whose "
                                           "Landlock does not scope signals: it may signal this program");
            emit notices()->unconfined();
        }
        // Made here: the child may only read it. The supervisor's, when there is one.
        process.m_installFilter = filtered && ConversionFilter::program(m_filterFor) != nullptr;
        process.m_dropCapabilities = ::geteuid() == 0;
        process.setProgram(process.m_supervised ? supervisor : path);
        process.setArguments(process.m_supervised ? supervision + confined + QStringList{path} + arguments
                                                  : arguments);
        return;
    }
    QStringList args = baseArguments(m_home, m_temporary);
    // A program of ours (the renderer) is seen at a place of its own inside, never where it may
    // lie under the work folder's place.
    QString inside = QFileInfo(program).canonicalFilePath();
    if (!inside.isEmpty() && !isSystemPath(inside)) {
        const QString outside = inside;
        inside = QStringLiteral("/opt/solvek/") + QFileInfo(outside).fileName();
        args << QStringLiteral("--ro-bind") << outside << inside;
    }
    if (!supervisor.isEmpty())
        args << QStringLiteral("--ro-bind") << supervisor << QLatin1String(kSupervisorInside);
    if (filtered) {
        // bwrap installs it last, on what it starts: the supervisor (the supervisor's) and all
        // below it.
        process.m_filterFd = ConversionFilter::pipe(m_filterFor, !supervisor.isEmpty());
        if (process.m_filterFd >= 0)
            args << QStringLiteral("--seccomp") << QString::number(process.m_filterFd);
        else
            qWarning().noquote() << "no seccomp filter for a conversion:" << std::strerror(errno);
    }
    process.m_memoryFolders = QStringList{QStringLiteral("/tmp"), QStringLiteral("/dev/shm")};
    if (!m_work.isEmpty() && limits.diskBytes > 0) {
        // Nothing of it on disk: what the program put there is seen read-only, its folders are
        // made anew (writable), and the rest goes when the sandbox does.
        args << QStringLiteral("--size") << QString::number(limits.diskBytes) << QStringLiteral("--tmpfs")
             << QLatin1String(kWorkInside);
        QStringList names;
        QDirIterator it(m_work, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (!it.fileInfo().isSymLink())
                names << QDir(m_work).relativeFilePath(it.filePath());
        }
        names.sort(); // a folder before what it holds
        for (const QString& name : qAsConst(names)) {
            const QString place = QLatin1String(kWorkInside) + QLatin1Char('/') + name;
            if (QFileInfo(m_work + QLatin1Char('/') + name).isDir())
                args << QStringLiteral("--dir") << place;
            else
                args << QStringLiteral("--ro-bind") << m_work + QLatin1Char('/') + name << place;
        }
        process.m_memoryFolders << QLatin1String(kWorkInside);
    } else if (!m_work.isEmpty()) {
        args << QStringLiteral("--bind") << m_work << QLatin1String(kWorkInside);
    }
    args << closingArguments();
    args << QStringLiteral("--chdir")
         << (m_work.isEmpty() ? QStringLiteral("/") : QLatin1String(kWorkInside));
    args << QStringLiteral("--");
    if (!supervisor.isEmpty()) {
        process.m_supervisorLowers = true;
        args << QLatin1String(kSupervisorInside);
        if (limits.processes > 0)
            args << QStringLiteral("--processes") << QString::number(limits.processes);
        if (limits.files > 0)
            args << QStringLiteral("--files") << QString::number(limits.files);
        args << supervision << confinement(true, m_work, QString());
    }
    args << (inside.isEmpty() ? program : inside) << arguments;
    process.setProgram(bwrap);
    process.setArguments(args);
}

