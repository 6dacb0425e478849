#include "documents/DocumentSandbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Sanitizers reserve terabytes of address space: their builds cannot bound it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceBoundable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kAddressSpaceBoundable = false;
#else
constexpr bool kAddressSpaceBoundable = true;
#endif
#else
constexpr bool kAddressSpaceBoundable = true;
#endif

constexpr int kProbeMs = 10000;
const char kSupervisorName[] = "solvek-doc-supervisor";
// HOME outside the sandbox for a program given none: inside it is the sandbox's own /tmp, outside
// /tmp is everyone's, and a file another user left under /tmp/.config must not be read as ours.
const char kNoHome[] = "/nonexistent";
// How long a killed process tree may take to go.
constexpr int kEndMs = 5000;

struct ProcessEntry {
    qint64 parent = 0;
    qint64 group = 0;
    bool ended = false; // a zombie waiting for its parent
};

// Every process's parent and process group, from /proc.
QHash<qint64, ProcessEntry> processTable()
{
    QHash<qint64, ProcessEntry> table;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.read(4096);
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2)
            table.insert(pid, {fields.at(1).toLongLong(), fields.at(2).toLongLong(),
                               fields.at(0) == "Z" || fields.at(0) == "X"});
    }
    return table;
}

// `pid`'s descendants, parents before children.
QList<qint64> descendantsOf(qint64 pid)
{
    const QHash<qint64, ProcessEntry> table = processTable();
    QList<qint64> found{pid};
    for (int i = 0; i < found.size(); ++i)
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            if (it.value().parent == found.at(i))
                found << it.key();
    found.removeFirst();
    return found;
}

// Whether a process of `group` has not yet ended.
bool groupHasLiveMembers(qint64 group)
{
    const QHash<qint64, ProcessEntry> table = processTable();
    return std::any_of(table.cbegin(), table.cend(),
                       [group](const ProcessEntry& entry) { return entry.group == group && !entry.ended; });
}

// The first member of a held process group (BoundedProcess::holdGroup): it makes the group and
// ends.
int groupAnchor(void*)
{
    ::setpgid(0, 0);
    ::_exit(0);
}

// Descriptors above standard input, output and error are closed when the program starts, whoever
// opened them (a launcher's or a shell's, inherited without close-on-exec). Marked rather than
// closed: QProcess reports a failed start through one of them. Between fork and exec:
// async-signal-safe calls only.
void closeOnExecAboveStandardOnes()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // A kernel before 5.11: every number below the descriptor limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        limit.rlim_cur = 1024 * 1024;
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0)
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

// Gone, or a zombie waiting for its parent.
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(4096);
    const int paren = line.lastIndexOf(')');
    return paren < 0 || line.mid(paren + 2, 1) == "Z" || line.mid(paren + 2, 1) == "X";
}

// The system folders a converter runs from, read-only. /etc is not among them (it holds the
// host's accounts and secrets): only what loaders, fonts and LibreOffice read from it.
const char* const kSystemFolders[] = {"/usr"};
const char* const kTopLinks[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
const char* const kSystemFilesTry[] = {"/etc/ld.so.cache", "/etc/fonts", "/etc/libreoffice",
                                       "/var/cache/fontconfig"};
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
    QStringList args{QStringLiteral("--unshare-all"),
                     QStringLiteral("--unshare-user"),
                     QStringLiteral("--disable-userns"),
                     QStringLiteral("--die-with-parent"),
                     QStringLiteral("--new-session"),
                     QStringLiteral("--cap-drop"),
                     QStringLiteral("ALL"),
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
    // /dev is a file system in memory of its own: read-only, with a small /dev/shm.
    args << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev")
         << QStringLiteral("/dev") << QStringLiteral("--size") << QString::number(DocumentSandbox::kShmBytes)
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
        BoundedProcess probe(BoundedProcess::Limits{});
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(bwrap, baseArguments(QString(), QString()) << closingArguments() << QStringLiteral("--")
                                                               << QStringLiteral("/usr/bin/true"));
        if (!probe.waitForStarted(kProbeMs))
            why = QStringLiteral("bwrap does not start: ") + probe.errorString();
        else if (!probe.waitForFinished(kProbeMs))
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
                                    "renderer's reach, and a process they start that leaves their process "
                                    "group outlives the conversion when they end their supervisor first";
    return g_program;
}

// The supervisor of programs run without the sandbox, or empty (the log says so once).
QString supervisorProgram()
{
    const QString supervisor = DocumentSandbox::helperExecutable(QLatin1String(kSupervisorName));
    QMutexLocker lock(&probeMutex());
    if (supervisor.isEmpty() && !g_supervisorMissingLogged) {
        g_supervisorMissingLogged = true;
        qWarning().noquote() << QStringLiteral("%1 is not beside the program: what a converter starts "
                                               "without the sandbox may outlive it")
                                    .arg(QLatin1String(kSupervisorName));
    }
    return supervisor;
}

} // namespace

bool DocumentSandbox::available()
{
    return !sandboxProgram().isEmpty();
}

void DocumentSandbox::setProgramForTesting(const QString& bwrap)
{
    QMutexLocker lock(&probeMutex());
    g_overridden = !bwrap.isEmpty();
    g_programOverride = bwrap;
    g_state = -1;
    g_program.clear();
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
    process.endGroup();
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
        const QString path = QFileInfo(program).absoluteFilePath();
        const QString supervisor = supervisorProgram();
        process.m_supervised = !supervisor.isEmpty();
        if (process.m_supervised)
            process.holdGroup();
        process.setProgram(process.m_supervised ? supervisor : path);
        process.setArguments(process.m_supervised ? QStringList{path} + arguments : arguments);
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
    if (!m_work.isEmpty())
        args << QStringLiteral("--bind") << m_work << QLatin1String(kWorkInside);
    args << closingArguments();
    args << QStringLiteral("--chdir")
         << (m_work.isEmpty() ? QStringLiteral("/") : QLatin1String(kWorkInside));
    args << QStringLiteral("--") << (inside.isEmpty() ? program : inside) << arguments;
    process.setProgram(bwrap);
    process.setArguments(args);
}

BoundedProcess::BoundedProcess(const Limits& limits) : m_limits(limits)
{
    // However the program ends (by itself, killed, or its supervisor ended by what it supervises),
    // nothing left in its group outlives it.
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { endGroup(); });
}

BoundedProcess::~BoundedProcess()
{
    // QProcess's own destructor must not reach this part of the object.
    disconnect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, nullptr);
    // Never left behind: a QProcess destroyed while running only kills the direct child.
    if (state() != QProcess::NotRunning)
        killTree();
    endGroup();
}

void BoundedProcess::holdGroup()
{
    endGroup();
    // The anchor shares this process's memory and this thread waits until it has ended (no copy
    // of a large program's memory), with every signal blocked (no handler may run on its stack);
    // with no exit signal, only a wait with __WALL sees it, so QProcess's reaping of its own
    // children leaves it be.
    alignas(16) char stack[16 * 1024];
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t anchor = ::clone(groupAnchor, stack + sizeof stack, CLONE_VM | CLONE_VFORK, nullptr);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (anchor > 0)
        m_group = anchor;
    else
        qWarning().noquote() << "no process group held for a conversion:" << std::strerror(error);
}

void BoundedProcess::endGroup()
{
    if (m_group <= 0)
        return;
    // Killed before its anchor is reaped: until then the number is still this group's.
    ::kill(-pid_t(m_group), SIGKILL);
    // None of them may still write into a folder the caller is about to remove.
    QElapsedTimer clock;
    clock.start();
    while (groupHasLiveMembers(m_group) && clock.elapsed() < kEndMs)
        QThread::msleep(5);
    while (::waitpid(pid_t(m_group), nullptr, __WALL) < 0 && errno == EINTR) {
    }
    m_group = 0;
}

void BoundedProcess::killTree()
{
    const qint64 pid = processId();
    // The supervisor reaches what left the process group and the tree (a child that forked twice
    // into a session of its own), and reaps it all before it ends.
    if (m_supervised && pid > 0) {
        ::kill(pid_t(pid), SIGTERM);
        waitForFinished(kSweepMs);
        if (state() == QProcess::NotRunning) {
            endGroup();
            return;
        }
    }
    // The sandbox's own processes are in a session of their own: the process group does not
    // reach them, so every descendant is killed by its id.
    const QList<qint64> tree = pid > 0 ? descendantsOf(pid) : QList<qint64>();
    if (pid > 0 && ::getpgid(pid_t(pid)) == pid_t(pid))
        ::kill(-pid_t(pid), SIGKILL);
    else
        kill();
    for (qint64 other : tree)
        ::kill(pid_t(other), SIGKILL);
    waitForFinished(kEndMs);
    // None of them may still write into a folder the caller is about to remove.
    QElapsedTimer clock;
    clock.start();
    for (qint64 other : tree)
        while (!hasEnded(other) && clock.elapsed() < kEndMs)
            QThread::msleep(5);
    endGroup();
}

BoundedProcess::Due BoundedProcess::killWhenDue(const std::function<bool()>& interrupted,
                                                const QElapsedTimer& clock, qint64 timeoutMs)
{
    const Due due = interrupted() ? Due::Interrupted : clock.elapsed() > timeoutMs ? Due::TimedOut : Due::No;
    if (due != Due::No)
        killTree();
    return due;
}

void BoundedProcess::keepTail(QByteArray* kept, const QByteArray& more, int maxBytes)
{
    kept->append(more);
    if (kept->size() > maxBytes)
        *kept = kept->right(maxBytes);
}

void BoundedProcess::setupChildProcess()
{
    // In the child, between fork and exec: async-signal-safe calls only. A supervised program
    // joins the group the program holds (in the program's session: a session of its own could
    // hold no member of the program's); any other leads a session of its own.
    if (m_group <= 0 || ::setpgid(0, pid_t(m_group)) != 0)
        ::setsid();
    closeOnExecAboveStandardOnes();
    const auto bound = [](int resource, qint64 value) {
        if (value <= 0)
            return;
        const rlimit limit{rlim_t(value), rlim_t(value)};
        ::setrlimit(resource, &limit);
    };
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (kAddressSpaceBoundable)
        bound(RLIMIT_AS, m_limits.memoryBytes);
    bound(RLIMIT_CPU, m_limits.cpuSeconds);
    bound(RLIMIT_FSIZE, m_limits.fileBytes);
    if (m_input >= 0)
        ::dup2(m_input, STDIN_FILENO);
}
