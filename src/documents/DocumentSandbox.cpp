#include "documents/DocumentSandbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/audit.h>
#include <linux/close_range.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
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
// Where the supervisor is seen inside the sandbox.
const char kSupervisorInside[] = "/opt/solvek/solvek-doc-supervisor";
constexpr long kTmpfsMagic = 0x01021994;
// The lowest priority (see DocumentSandbox): nice 19 and the idle I/O class (ioprio_set's
// IOPRIO_WHO_PROCESS, and IOPRIO_CLASS_IDLE in the class bits).
constexpr int kLowestNice = 19;
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioIdle = 3 << 13;

// The architecture the seccomp filter is written for: its system call numbers are this build's.
#if defined(__x86_64__)
constexpr quint32 kFilterArch = AUDIT_ARCH_X86_64;
#ifndef __X32_SYSCALL_BIT
#define __X32_SYSCALL_BIT 0x40000000
#endif
#elif defined(__aarch64__)
constexpr quint32 kFilterArch = AUDIT_ARCH_AARCH64;
#else
constexpr quint32 kFilterArch = 0; // none written: no filter
#endif

// A call refused outright, and the error it fails with.
struct Refusal {
    long call;
    int error;
};

// Refused to every conversion:
// - what holds memory as a file outside the sandbox's sized folders, and lives on after every
//   process that used it has let it go (System V objects until their namespace goes: without the
//   sandbox, the host's), or outside every resident set (a memfd), with ENOSYS, as a kernel without
//   them answers, so that a library falls back to a file. Without the sandbox System V calls would
//   also reach the host's own segments, queues and semaphores;
// - keys (add_key, request_key, keyctl): kept by the kernel for the user, the host's own user,
//   counted in the user's quota of keys and bytes and outliving the conversion, and, without the
//   sandbox, the way to the host's session keyring;
// - a session of its own (setsid): the scheduler shares the processors out between sessions
//   first (the kernel's autogroups), so a process in a session of its own would take as large a
//   share as the whole program, however low its own priority;
// - a change of its I/O priority (ioprio_set): it is set to the idle class when the conversion
//   starts, and anyone may set it back.
// LibreOffice and the renderer use none of them.
const Refusal kRefusedCalls[] = {
#ifdef SYS_memfd_create
    {SYS_memfd_create, ENOSYS},
#endif
#ifdef SYS_memfd_secret
    {SYS_memfd_secret, ENOSYS},
#endif
#ifdef SYS_shmget
    {SYS_shmget, ENOSYS},       {SYS_shmat, ENOSYS},       {SYS_shmctl, ENOSYS}, {SYS_shmdt, ENOSYS},
#endif
#ifdef SYS_semget
    {SYS_semget, ENOSYS},       {SYS_semop, ENOSYS},       {SYS_semctl, ENOSYS},
#endif
#ifdef SYS_semtimedop
    {SYS_semtimedop, ENOSYS},
#endif
#ifdef SYS_msgget
    {SYS_msgget, ENOSYS},       {SYS_msgsnd, ENOSYS},      {SYS_msgrcv, ENOSYS}, {SYS_msgctl, ENOSYS},
#endif
#ifdef SYS_ipc
    {SYS_ipc, ENOSYS}, // System V IPC multiplexed, where an architecture has it
#endif
#ifdef SYS_mq_open
    {SYS_mq_open, ENOSYS},
#endif
    {SYS_add_key, ENOSYS},      {SYS_request_key, ENOSYS}, {SYS_keyctl, ENOSYS}, {SYS_setsid, EPERM},
    {SYS_ioprio_set, EPERM},
};

// Offsets of a call's arguments in what the filter reads: the low 32 bits of each (the kernel reads
// these arguments as 32-bit numbers, whatever is in the upper half).
constexpr quint32 argument(int index)
{
    return quint32(offsetof(seccomp_data, args) + sizeof(quint64) * size_t(index)) +
           (Q_BYTE_ORDER == Q_BIG_ENDIAN ? sizeof(quint32) : 0);
}

// The filter: the calls above fail; so do, by their arguments,
// - sockets of any kind for the renderer, of any kind but local (AF_UNIX) for LibreOffice, which
//   uses them between its own processes (EAFNOSUPPORT, as for a family the kernel lacks);
// - a socket's buffers grown past their default (SO_SNDBUF and SO_RCVBUF, and their FORCE forms):
//   what a socket holds in the kernel is counted in no bound of the conversion's, and grown it is
//   up to 8 MiB each (EPERM);
// - a pipe grown past its default 64 KiB (F_SETPIPE_SZ, EPERM): its pages are counted in the
//   user's quota of pipe pages, the host's own, and past it the user's new pipes get 8 KiB;
// - a character pushed into a terminal's input (TIOCSTI) or the console's (TIOCLINUX): the
//   conversion runs in the program's session, whose terminal it may reach (EPERM).
// A call of another architecture (or x86-64's x32 numbering) ends the process, since its numbers
// are not the ones above.
std::vector<sock_filter> makeFilter(bool localSockets)
{
    std::vector<sock_filter> p;
    const auto refuse = [](int error) -> sock_filter {
        return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (quint32(error) & SECCOMP_RET_DATA));
    };
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const auto loadNumber = [&] {
        p.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    };
    // The block that follows runs for `call` alone (and ends in a return); another call skips it.
    const auto onlyFor = [&](long call, std::vector<sock_filter> block) {
        loadNumber();
        p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(call), 0, quint8(block.size())));
        p.insert(p.end(), block.begin(), block.end());
    };
    // Returns `error` when the loaded value is one of `values`, else lets the call through.
    const auto refuseValues = [&](std::initializer_list<quint32> values, int error) {
        std::vector<sock_filter> block;
        quint8 left = quint8(values.size());
        for (const quint32 value : values)
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, quint8(left--), 0));
        block.push_back(allow);
        block.push_back(refuse(error));
        return block;
    };

    p.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0));
    p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    loadNumber();
#if defined(__x86_64__)
    p.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
    p.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
    for (const Refusal& refusal : kRefusedCalls) {
        p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(refusal.call), 0, 1));
        p.push_back(refuse(refusal.error));
    }
    for (const long call : {long(SYS_socket), long(SYS_socketpair)}) {
        std::vector<sock_filter> block;
        if (localSockets) {
            block.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(0)));
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1));
            block.push_back(allow);
        }
        block.push_back(refuse(EAFNOSUPPORT));
        onlyFor(call, block);
    }
    {
        std::vector<sock_filter> block{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
                                       BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 1, 0), allow,
                                       BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2))};
        const std::vector<sock_filter> buffers =
            refuseValues({SO_SNDBUF, SO_RCVBUF, SO_SNDBUFFORCE, SO_RCVBUFFORCE}, EPERM);
        block.insert(block.end(), buffers.begin(), buffers.end());
        onlyFor(SYS_setsockopt, block);
    }
    {
        std::vector<sock_filter> block{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1))};
        const std::vector<sock_filter> grown = refuseValues({F_SETPIPE_SZ}, EPERM);
        block.insert(block.end(), grown.begin(), grown.end());
        onlyFor(SYS_fcntl, block);
    }
    {
        std::vector<sock_filter> block{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1))};
        const std::vector<sock_filter> pushed = refuseValues({TIOCSTI, TIOCLINUX}, EPERM);
        block.insert(block.end(), pushed.begin(), pushed.end());
        onlyFor(SYS_ioctl, block);
    }
    p.push_back(allow);
    return p;
}

// The filter of a conversion that may make local sockets (LibreOffice), or none (the renderer).
const std::vector<sock_filter>& filterInstructions(bool localSockets)
{
    static const std::vector<sock_filter> local = makeFilter(true);
    static const std::vector<sock_filter> none = makeFilter(false);
    return localSockets ? local : none;
}

// The filter as the kernel takes it, for the child to install between fork and exec.
const sock_fprog* filterProgram(bool localSockets)
{
    static const sock_fprog local{static_cast<unsigned short>(filterInstructions(true).size()),
                                  const_cast<sock_filter*>(filterInstructions(true).data())};
    static const sock_fprog none{static_cast<unsigned short>(filterInstructions(false).size()),
                                 const_cast<sock_filter*>(filterInstructions(false).data())};
    return localSockets ? &local : &none;
}

// A pipe holding the filter for bwrap (--seccomp FD), its end to read close-on-exec; -1 on failure.
int filterPipe(bool localSockets)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const std::vector<sock_filter>& filter = filterInstructions(localSockets);
    const QByteArray bytes(reinterpret_cast<const char*>(filter.data()),
                           int(filter.size() * sizeof(sock_filter)));
    // A few hundred bytes: far within a pipe's buffer, so the write does not wait for a reader.
    const bool written = ::write(ends[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(ends[1]);
    if (written)
        return ends[0];
    ::close(ends[0]);
    return -1;
}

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
    args << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--remount-ro")
         << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev")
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
                usage.look("/proc", QList<qint64>{probe.processId()} + descendantsOf(probe.processId()));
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
        qWarning().noquote() << QStringLiteral("%1 is not beside the program: a conversion's processes are "
                                               "not bounded, Office files give no PDF, and what a converter "
                                               "starts without the sandbox may outlive it")
                                    .arg(QLatin1String(kSupervisorName));
    }
    return supervisor;
}

// Files and folders under the work folder, and the bytes given to them, counted until either passes
// its bound (a walk never longer than the bound). No link is followed, no other file system entered.
struct Walk {
    qint64 bytes = 0;
    qint64 names = 0;
    qint64 maxBytes = 0;
    qint64 maxNames = 0;
    bool unreadable = false;
};
thread_local Walk* t_walk = nullptr;

int countEntry(const char* path, const struct stat* info, int type, struct FTW* at)
{
    Walk& walk = *t_walk;
    // A converter makes and removes files all the time: one gone meanwhile is no fault, but a
    // folder still there that cannot be read would hide what is in it.
    struct stat still {
    };
    if (type == FTW_NS)
        return 0;
    if (type == FTW_DNR)
        walk.unreadable = ::lstat(path, &still) == 0 && S_ISDIR(still.st_mode);
    else
        walk.bytes += qint64(info->st_blocks) * 512;
    // The work folder itself is no name of the conversion's.
    if (at->level > 0)
        ++walk.names;
    const bool over = walk.unreadable || (walk.maxBytes > 0 && walk.bytes > walk.maxBytes) ||
                      (walk.maxNames > 0 && walk.names > walk.maxNames);
    return over ? 1 : 0;
}

// The process of the sandbox below `pid` (bwrap) whose root is the sandbox's, or 0 while there is
// none yet.
qint64 sandboxedProcess(qint64 pid)
{
    struct stat own {
    };
    if (::stat("/", &own) != 0)
        return 0;
    for (qint64 inside : descendantsOf(pid)) {
        struct stat root {
        };
        if (::stat(QByteArray("/proc/" + QByteArray::number(inside) + "/root/").constData(), &root) == 0 &&
            (root.st_dev != own.st_dev || root.st_ino != own.st_ino))
            return inside;
    }
    return 0;
}

// What a conversion's cgroups bound: the pids of a process the kernel does not hold to
// RLIMIT_NPROC (root's), and the memory of all its processes together, files in memory included.
struct CgroupBounds {
    qint64 processes = 0;   // 0: no pids group
    qint64 memoryBytes = 0; // 0: no memory group
    bool cpuTime = false;   // a group that counts CPU time (cpuacct; any group of cgroup v2)
};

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
QStringList makeGroups(const CgroupBounds& bounds, QList<QByteArray>* made, QString* cpuCounter)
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
// nanoseconds, or v2's cpu.stat); 0 when it cannot be read.
qint64 cgroupCpuMs(const QString& counter)
{
    QFile file(counter);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.read(4096);
    if (!counter.endsWith(QLatin1String("cpu.stat")))
        return text.trimmed().toLongLong() / 1000000;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("usage_usec "))
            return line.mid(11).trimmed().toLongLong() / 1000;
    return 0;
}

// Whether a seccomp filter can be installed here, probed once; the log says so once when not.
bool probeFilter()
{
    static const bool available = [] {
        quint32 kill = SECCOMP_RET_KILL_PROCESS, refuse = SECCOMP_RET_ERRNO;
        const bool works = kFilterArch != 0 &&
                           ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &kill) == 0 &&
                           ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &refuse) == 0;
        if (!works)
            qWarning() << "no seccomp filter here: code inside a conversion can hold memory as memfd files, "
                          "System V shared memory, keys, socket and pipe buffers beyond its bounds, and "
                          "set its I/O priority back";
        return works;
    }();
    return available;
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

bool DocumentSandbox::filterAvailable()
{
    return probeFilter();
}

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
    process.m_memoryFolders.clear();
    process.m_inside = 0;
    process.m_diskFolder.clear();
    process.endGroup();
    process.removeCgroups();
    process.closeFilter();
    process.m_installFilter = false;
    process.m_localSockets = m_localSockets;
    process.m_dropCapabilities = false;
    process.m_usage = ConversionUsage();
    process.m_usageLooked.invalidate();
    process.m_cpuUsedMs = 0;
    const BoundedProcess::Limits& limits = process.m_limits;
    // The kernel holds root to no RLIMIT_NPROC: its processes are bounded by a cgroup of their own.
    // The memory of all of them together is bounded by a cgroup wherever one can be made.
    CgroupBounds bounds;
    if (limits.processes > 0 && ::geteuid() == 0)
        bounds.processes = limits.processes;
    if (limits.memoryBytes > 0 && kAddressSpaceBoundable)
        bounds.memoryBytes = memoryInTotal(limits.memoryBytes, limits.diskBytes);
    bounds.cpuTime = limits.cpuMs > 0;
    QList<QByteArray> bounded;
    if (bounds.processes > 0 || bounds.memoryBytes > 0 || bounds.cpuTime)
        process.m_cgroups = makeGroups(bounds, &bounded, &process.m_cpuCounter);
    for (int i = 0; i < process.m_cgroups.size() && i < BoundedProcess::kMaxCgroups; ++i) {
        process.m_cgroupProcs[i] =
            ::open(QFile::encodeName(process.m_cgroups.at(i) + QStringLiteral("/cgroup.procs")).constData(),
                   O_WRONLY | O_CLOEXEC);
        if (process.m_cgroupProcs[i] < 0) {
            bounded.clear(); // not joined: nothing is bounded by it
            process.m_cpuCounter.clear();
        }
    }
    static std::atomic<bool> loggedPids{false};
    if (bounds.processes > 0 && !bounded.contains("pids") && !loggedPids.exchange(true))
        qWarning() << "no pids cgroup can be made: the processes of conversions run as root are not bounded";
    static std::atomic<bool> loggedMemory{false};
    if (bounds.memoryBytes > 0 && !bounded.contains("memory") && !loggedMemory.exchange(true))
        qWarning() << "no memory cgroup can be made: a conversion's memory is bounded in each process and "
                      "as files, not in total";
    const bool filtered = filterAvailable();
    const QString supervisor = supervisorProgram();
    QStringList supervision;
    if (!m_output.isEmpty())
        supervision << QStringLiteral("--emit") << m_output;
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
        if (process.m_supervised)
            process.holdGroup();
        // Made here: the child may only read it.
        process.m_installFilter = filtered && filterProgram(m_localSockets) != nullptr;
        process.m_dropCapabilities = ::geteuid() == 0;
        process.setProgram(process.m_supervised ? supervisor : path);
        process.setArguments(process.m_supervised ? supervision + QStringList{path} + arguments : arguments);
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
        // bwrap installs it last, on what it starts: the supervisor and all below it.
        process.m_filterFd = filterPipe(m_localSockets);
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
        args << QLatin1String(kSupervisorInside);
        if (limits.processes > 0)
            args << QStringLiteral("--processes") << QString::number(limits.processes);
        if (limits.files > 0)
            args << QStringLiteral("--files") << QString::number(limits.files);
        args << supervision;
    }
    args << (inside.isEmpty() ? program : inside) << arguments;
    process.setProgram(bwrap);
    process.setArguments(args);
}

BoundedProcess::BoundedProcess(const Limits& limits) : m_limits(limits)
{
    // However the program ends (by itself, killed, or its supervisor ended by what it supervises),
    // nothing left in its group outlives it.
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { endGroup(); });
    // bwrap has its own copy of the filter's descriptor once it runs.
    connect(this, &QProcess::started, this, [this] { closeFilter(); });
}

BoundedProcess::~BoundedProcess()
{
    // QProcess's own destructor must not reach this part of the object.
    disconnect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, nullptr);
    // Never left behind: a QProcess destroyed while running only kills the direct child.
    if (state() != QProcess::NotRunning)
        killTree();
    endGroup();
    removeCgroups();
    closeFilter();
}

void BoundedProcess::closeFilter()
{
    if (m_filterFd >= 0)
        ::close(m_filterFd);
    m_filterFd = -1;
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

void BoundedProcess::removeCgroups()
{
    for (int& procs : m_cgroupProcs) {
        if (procs >= 0)
            ::close(procs);
        procs = -1;
    }
    // A cgroup goes once nothing is in it: what is left of the conversion is killed first.
    QElapsedTimer clock;
    clock.start();
    for (const QString& cgroup : qAsConst(m_cgroups)) {
        const QByteArray group = QFile::encodeName(cgroup);
        while (::rmdir(group.constData()) != 0 && errno == EBUSY && clock.elapsed() < kEndMs) {
            QFile procs(cgroup + QStringLiteral("/cgroup.procs"));
            if (procs.open(QIODevice::ReadOnly))
                for (const QByteArray& pid : procs.readAll().split('\n'))
                    if (pid.toLongLong() > 0)
                        ::kill(pid_t(pid.toLongLong()), SIGKILL);
            QThread::msleep(5);
        }
    }
    m_cgroups.clear();
}

void BoundedProcess::killTree()
{
    const qint64 pid = processId();
    // The supervisor reaches what left the process group and the tree (a child that forked twice
    // into a group of its own), and reaps it all before it ends. What runs below it stops at once
    // (it may be spinning on every core, and the supervisor has the priority it has); what starts
    // meanwhile is the supervisor's to end.
    if (m_supervised && pid > 0) {
        for (qint64 other : descendantsOf(pid))
            ::kill(pid_t(other), SIGKILL);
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
    // The folders and the processes are looked at now and then: a look reads the file systems
    // (or walks the folder), and /proc.
    const bool look = !m_looked.isValid() || m_looked.elapsed() >= kLookEveryMs;
    if (look)
        m_looked.start();
    if (!m_usageLooked.isValid() || m_usageLooked.elapsed() >= kUsageEveryMs)
        lookAtUsage();
    const bool overCpu = m_limits.cpuMs > 0 && m_cpuUsedMs > m_limits.cpuMs;
    const bool overOpen = m_limits.openFiles > 0 && m_usage.openFiles() > m_limits.openFiles;
    if (overCpu)
        m_overBound = QStringLiteral("%1 ms of CPU time, over %2").arg(m_cpuUsedMs).arg(m_limits.cpuMs);
    else if (overOpen)
        m_overBound =
            QStringLiteral("%1 files open, over %2").arg(m_usage.openFiles()).arg(m_limits.openFiles);
    const Due due = interrupted()                                      ? Due::Interrupted
                    : clock.elapsed() - m_usage.waitedMs() > timeoutMs ? Due::TimedOut
                    : overCpu || overOpen || (look && !withinBounds()) ? Due::OverBound
                                                                       : Due::No;
    if (due != Due::No)
        killTree();
    return due;
}

void BoundedProcess::lookAtUsage()
{
    m_usageLooked.start();
    if (state() != QProcess::Running) {
        m_usage.lookAtNothing();
    } else if (!m_memoryFolders.isEmpty() &&
               (m_inside != 0 || (m_inside = sandboxedProcess(processId())) != 0)) {
        // The sandbox's own /proc shows its processes alone.
        m_usage.look("/proc/" + QByteArray::number(m_inside) + "/root/proc");
    } else {
        // Without the sandbox (or before it is made): everything the conversion started stays
        // below the process (the supervisor is their subreaper).
        m_usage.look("/proc", QList<qint64>{processId()} + descendantsOf(processId()));
    }
    m_cpuUsedMs = qMax(m_cpuUsedMs, m_cpuCounter.isEmpty() ? m_usage.cpuMs() : cgroupCpuMs(m_cpuCounter));
}

qint64 BoundedProcess::cpuUsedMs()
{
    // The cgroup has counted everything, up to the last process's end.
    if (!m_cpuCounter.isEmpty())
        m_cpuUsedMs = qMax(m_cpuUsedMs, cgroupCpuMs(m_cpuCounter));
    return m_cpuUsedMs;
}

bool BoundedProcess::withinBounds()
{
    if (m_limits.files <= 0 && m_limits.diskBytes <= 0)
        return true;
    qint64 names = 0;
    if (!m_memoryFolders.isEmpty()) {
        // Its file systems in memory, seen through a process of the sandbox; sized, so only a full
        // one says it has passed its bytes. Before the sandbox is made there is nothing to count,
        // and once it has gone its process id may be another's (the supervisor counts once its
        // program has ended).
        if (state() != QProcess::Running)
            return true;
        if (m_inside == 0)
            m_inside = sandboxedProcess(processId());
        if (m_inside == 0)
            return true;
        const QByteArray root = "/proc/" + QByteArray::number(m_inside) + "/root";
        for (const QString& folder : qAsConst(m_memoryFolders)) {
            struct statfs fs {
            };
            if (::statfs((root + folder.toLatin1()).constData(), &fs) != 0 || fs.f_type != kTmpfsMagic)
                continue;
            if (fs.f_blocks > 0 && fs.f_bavail == 0) {
                m_overBound = folder + QStringLiteral(" is full");
                return false;
            }
            names += qint64(fs.f_files - fs.f_ffree);
        }
    } else if (!m_diskFolder.isEmpty()) {
        Walk walk;
        walk.maxBytes = m_limits.diskBytes;
        walk.maxNames = m_limits.files;
        t_walk = &walk;
        ::nftw(QFile::encodeName(m_diskFolder).constData(), countEntry, 16, FTW_PHYS | FTW_MOUNT);
        t_walk = nullptr;
        if (walk.unreadable) {
            m_overBound = QStringLiteral("a folder it made cannot be read");
            return false;
        }
        if (walk.maxBytes > 0 && walk.bytes > walk.maxBytes) {
            m_overBound = QStringLiteral("%1 bytes written, over %2").arg(walk.bytes).arg(walk.maxBytes);
            return false;
        }
        names = walk.names;
    }
    if (m_limits.files > 0 && names > m_limits.files) {
        m_overBound = QStringLiteral("%1 files and folders, over %2").arg(names).arg(m_limits.files);
        return false;
    }
    return true;
}

void BoundedProcess::keepTail(QByteArray* kept, const QByteArray& more, int maxBytes)
{
    kept->append(more);
    if (kept->size() > maxBytes)
        *kept = kept->right(maxBytes);
}

void BoundedProcess::setupChildProcess()
{
    // In the child, between fork and exec: async-signal-safe calls only. The cgroup is joined first,
    // before anything that could close its descriptor. A supervised program joins the group the
    // program holds (in the program's session: a session of its own could hold no member of the
    // program's); any other leads a session of its own.
    for (const int procs : m_cgroupProcs)
        if (procs >= 0)
            (void)!::write(procs, "0", 1);
    // In the program's session, never one of its own (see DocumentSandbox): the group held, or one
    // of its own.
    if (m_group <= 0 || ::setpgid(0, pid_t(m_group)) != 0)
        ::setpgid(0, 0);
    // The lowest priority, before anything of the conversion runs; inherited by all it starts.
    // With RLIMIT_NICE 0 none of them can go back from SCHED_IDLE nor lower its nice value.
    if (!m_ownPriority) {
        ::setpriority(PRIO_PROCESS, 0, kLowestNice);
        const sched_param idle{};
        ::sched_setscheduler(0, SCHED_IDLE, &idle);
        const rlimit noNice{0, 0};
        ::setrlimit(RLIMIT_NICE, &noNice);
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioIdle);
    }
    // An empty session keyring of its own: the host's is out of its reach (with the filter's
    // refusal of keys, or where no filter can be installed).
    ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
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
    bound(RLIMIT_CPU, (m_limits.cpuMs + 999) / 1000);
    bound(RLIMIT_NOFILE, m_limits.descriptors);
    // Without the sandbox the work folder is on disk: no file in it may pass its bound either.
    bound(RLIMIT_FSIZE,
          m_limits.diskBytes > 0 && !m_diskFolder.isEmpty()
              ? (m_limits.fileBytes > 0 ? qMin(m_limits.fileBytes, m_limits.diskBytes) : m_limits.diskBytes)
              : m_limits.fileBytes);
    if (m_input >= 0)
        ::dup2(m_input, STDIN_FILENO);
    // bwrap reads the filter from this descriptor, by its number.
    if (m_filterFd >= 0)
        ::fcntl(m_filterFd, F_SETFD, 0);
    // Root without the sandbox keeps no capability across the exec: none to raise its priority,
    // its limits or its nice value back with.
    if (m_dropCapabilities) {
        for (int capability = 0; capability < 64; ++capability)
            ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        ::syscall(SYS_capset, &header, none);
    }
    // Without the sandbox the filter is installed here, on the supervisor (or the program) and all
    // it starts. A program that cannot be held to it does not run.
    if (m_installFilter &&
        (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filterProgram(m_localSockets)) != 0)) {
        static const char why[] = "solvek: the seccomp filter could not be installed\n";
        (void)!::write(STDERR_FILENO, why, sizeof why - 1);
        ::_exit(127);
    }
}
