#include "documents/ConversionFilter.h"

#include <QByteArray>
#include <QDebug>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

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

// A call not on the lists fails with ENOSYS, as on a kernel without it: a library that probes
// (glibc's clone3 before clone, faccessat2 before faccessat, getrandom before /dev/urandom) falls
// back. That answer goes to whatever is not listed: io_uring (through which sockets, socket
// buffers, files and I/O priorities are reached past every call checked below), bpf,
// userfaultfd, perf_event_open, ptrace, mount and namespaces (unshare, setns), keys (add_key,
// request_key, keyctl: kept by the kernel for the host's own user, in its quota, outliving the
// conversion, and without the sandbox the way to the host's session keyring), memory held as
// files outside the sandbox's sized folders (memfd_create, System V shared memory, semaphores and
// message queues, POSIX message queues: such memory is in no process's resident set, and System V
// objects outlive every process that used them), a process's CPU affinity (threads pinned to one
// processor queue on one another, a wait its time-out would not count), and every call the kernel
// adds later.
//
// The lists hold what LibreOffice (soffice, oosplash, soffice.bin and what they start: a shell,
// uname, grep, gpg) and the renderer were seen to call converting documents of every kind the
// program takes (Word and PowerPoint files, old and new, a photo deck; PDFs of text, of system
// fonts, of photographs, of noise, of 300 pages), with the sandbox and without it, as root and as
// an ordinary user, together with the supervisor's and bubblewrap's own process; where a legacy
// call was seen, its modern form too (openat beside open, unlinkat beside unlink), since another
// build of the same library may use either. Waiting calls of the same kind go with those seen
// (nanosleep beside futex, pselect6 beside poll, rt_sigsuspend beside rt_sigtimedwait), and so
// does restart_syscall, which the kernel itself uses after a signal.
constexpr long kBoth[] = {
    // Processes and threads (clone is checked below; clone3 fails as on an older kernel, so that
    // glibc falls back to clone, whose flags can be read).
    SYS_execve, SYS_exit, SYS_exit_group, SYS_wait4, SYS_waitid, SYS_getpid, SYS_getppid, SYS_gettid,
    SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid, SYS_tgkill, SYS_tkill,
    SYS_set_tid_address, SYS_set_robust_list, SYS_rseq, SYS_getrusage, SYS_sysinfo,
    SYS_uname, SYS_sched_yield, SYS_restart_syscall,
#ifdef SYS_arch_prctl
    SYS_arch_prctl,
#endif
#ifdef SYS_fork
    SYS_fork, SYS_vfork,
#endif
    // Memory.
    SYS_brk, SYS_mmap, SYS_munmap, SYS_mprotect, SYS_mremap, SYS_madvise,
    // Reading files and folders.
    SYS_openat, SYS_close, SYS_close_range, SYS_read, SYS_pread64, SYS_lseek, SYS_newfstatat,
    SYS_fstat, SYS_statx, SYS_statfs, SYS_fstatfs, SYS_getdents64, SYS_readlinkat, SYS_faccessat,
    SYS_faccessat2, SYS_getcwd, SYS_chdir, SYS_getrandom,
#ifdef SYS_open
    SYS_open, SYS_stat, SYS_lstat, SYS_readlink, SYS_access,
#endif
    // Writing what is open (its standard output and error, its pipes).
    SYS_write,
    // Descriptors (fcntl and ioctl are checked below).
    SYS_dup, SYS_dup3, SYS_pipe2, SYS_eventfd2, SYS_ppoll, SYS_pselect6,
#ifdef SYS_dup2
    SYS_dup2, SYS_pipe, SYS_poll, SYS_select,
#endif
    // Signals.
    SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_rt_sigtimedwait, SYS_rt_sigsuspend,
    SYS_sigaltstack,
#ifdef SYS_pause
    SYS_pause,
#endif
    // Time and waiting.
    SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_nanosleep, SYS_clock_nanosleep, SYS_futex,
    SYS_timer_create, SYS_timer_settime, SYS_timer_gettime, SYS_timer_delete,
#ifdef SYS_time
    SYS_time,
#endif
};

// LibreOffice's alone: its work folder and profile (made, written, renamed, removed, locked), its
// local sockets between its own processes (socket and socketpair, and setsockopt, are checked
// below), and a page of memory locked (gpg). The renderer writes no file, has no socket and locks
// nothing.
constexpr long kOfficeOnly[] = {
    SYS_mkdirat, SYS_unlinkat, SYS_renameat2, SYS_fchmod, SYS_fchmodat, SYS_fchown,
    SYS_fchownat, SYS_ftruncate, SYS_fsync, SYS_fdatasync, SYS_pwrite64, SYS_fadvise64, SYS_lgetxattr,
    SYS_getxattr, SYS_fgetxattr, SYS_mlock, SYS_munlock, SYS_connect, SYS_bind, SYS_listen,
    SYS_accept, SYS_accept4, SYS_shutdown, SYS_getsockopt,
#ifdef SYS_mkdir
    SYS_mkdir, SYS_rmdir, SYS_unlink, SYS_rename, SYS_renameat, SYS_chmod, SYS_chown, SYS_lchown,
#endif
};

// The commands of fcntl that go through: duplicating, descriptor and status flags, and locks
// (LibreOffice locks its profile and documents). Any other fails with EINVAL, as an unknown
// command does; a pipe grown past its default 64 KiB (F_SETPIPE_SZ) fails with EPERM: its pages
// are counted in the user's quota of pipe pages, the host's own, and past it the user's new pipes
// get 8 KiB.
constexpr quint32 kFcntlCommands[] = {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL,
                                      F_SETFL, F_GETLK,        F_SETLK, F_SETLKW};

// The options of prctl that go through: a thread's name, the death signal and the subreaper (the
// supervisor's), and reading the capability bounding set. Any other fails with EINVAL.
constexpr quint32 kPrctlOptions[] = {PR_SET_NAME, PR_GET_NAME, PR_SET_PDEATHSIG, PR_SET_CHILD_SUBREAPER,
                                     PR_CAPBSET_READ};
// The supervisor's besides: its own files closed to the processes it traces (PR_SET_DUMPABLE), and
// the program's filter installed on the program (PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP).
constexpr quint32 kSupervisorPrctlOptions[] = {PR_SET_DUMPABLE, PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP};

// Landlock's calls (the same numbers on every architecture; the headers here may predate them).
#ifdef SYS_landlock_create_ruleset
constexpr long kLandlockCreateRuleset = SYS_landlock_create_ruleset;
constexpr long kLandlockAddRule = SYS_landlock_add_rule;
constexpr long kLandlockRestrictSelf = SYS_landlock_restrict_self;
#else
constexpr long kLandlockCreateRuleset = 444;
constexpr long kLandlockAddRule = 445;
constexpr long kLandlockRestrictSelf = 446;
#endif

// Offsets of a call's arguments in what the filter reads: the low 32 bits of each (the kernel reads
// these arguments as 32-bit numbers, whatever is in the upper half).
constexpr quint32 argument(int index)
{
    return quint32(offsetof(seccomp_data, args) + sizeof(quint64) * size_t(index)) +
           (Q_BYTE_ORDER == Q_BIG_ENDIAN ? sizeof(quint32) : 0);
}

// The filter: the calls of the lists go through; so do, by their arguments,
// - sockets of no kind for the renderer, only local (AF_UNIX) ones for LibreOffice, which uses them
//   between its own processes (others fail with EAFNOSUPPORT, as a family the kernel lacks);
// - a socket's options but its buffers grown past their default (SO_SNDBUF and SO_RCVBUF, and
//   their FORCE forms, fail with EPERM): what a socket holds in the kernel is counted in no bound
//   of the conversion's, and grown it is up to 8 MiB each;
// - the commands of fcntl and the options of prctl above;
// - of ioctl only TCGETS, for LibreOffice (whether a descriptor is a terminal); the renderer's and
//   every other fail with ENOTTY, as on what is not a terminal: a character pushed into the
//   session's terminal (TIOCSTI) or the console's (TIOCLINUX) among them, since a conversion runs
//   in the program's session;
// - clone, but not into a namespace of its own (EPERM): bubblewrap allows none, and without it an
//   ordinary user could otherwise become root of one; nor untraced (CLONE_UNTRACED, EPERM): a
//   process the supervisor does not trace would end with its CPU time counted nowhere.
// - prlimit64 on the caller itself alone (pid 0, as getrlimit and setrlimit ask): another
//   process's limits, the program's among them, fail with EPERM;
// - kill, but not to every process at once (pid -1, EPERM), which as root without the sandbox
//   reaches every process of the machine (Landlock keeps the rest of a conversion's signals within
//   it where the kernel scopes them, see DocumentSandbox);
// Refused with EPERM, as a permission: a session of its own (setsid; the scheduler shares the
// processors out between sessions first, so a process in a session of its own would take as large
// a share as the whole program, however low its own priority) and a change of I/O priority
// (ioprio_set; the idle class is set as the conversion starts). A call of another architecture
// (i386's numbers, or x86-64's x32 ones) fails with ENOSYS: its numbers are not the ones above.
// The supervisor's filter (`supervisor`) lets through, besides, what it needs to trace the
// program's processes and to hold the program to the program's own filter and to Landlock: ptrace,
// the prctl options above and the three Landlock calls; and lowering its own priority and the
// program's (RLIMIT_NICE 0 lets nothing raise it; the program's own filter refuses both calls).
std::vector<sock_filter> makeFilter(ConversionFilter::Program program, bool supervisor)
{
    const bool office = program == ConversionFilter::Program::Office;
    std::vector<sock_filter> p;
    const auto refuse = [](int error) -> sock_filter {
        return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (quint32(error) & SECCOMP_RET_DATA));
    };
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const auto load = [](quint32 offset) -> sock_filter { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); };
    // The block that follows runs for `call` alone (and ends in a return); another call skips it.
    const auto onlyFor = [&](long call, const std::vector<sock_filter>& block) {
        p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(call), 0, quint8(block.size())));
        p.insert(p.end(), block.begin(), block.end());
    };
    // Lets the call through when the loaded value is one of `values`, else returns `error`.
    const auto allowValues = [&](const quint32* values, size_t count, int error) {
        std::vector<sock_filter> block;
        for (size_t i = 0; i < count; ++i)
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, values[i], quint8(count - i), 0));
        block.push_back(refuse(error));
        block.push_back(allow);
        return block;
    };
    // Returns `error` when the loaded value is one of `values`, else goes on with `rest`.
    const auto refuseValues = [&](std::initializer_list<quint32> values, int error,
                                  const std::vector<sock_filter>& rest) {
        std::vector<sock_filter> block;
        quint8 left = quint8(values.size());
        for (const quint32 value : values)
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0));
        for (size_t i = 0; i < block.size(); ++i)
            block[i].jt = quint8(left - i - 1 + rest.size());
        block.insert(block.end(), rest.begin(), rest.end());
        block.push_back(refuse(error));
        return block;
    };

    p.push_back(load(offsetof(seccomp_data, arch)));
    p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilterArch, 1, 0));
    p.push_back(refuse(ENOSYS));
    p.push_back(load(offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    p.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
    p.push_back(refuse(ENOSYS));
#endif
    const auto allowCall = [&](long call) {
        p.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(call), 0, 1));
        p.push_back(allow);
    };
    for (const long call : kBoth)
        allowCall(call);
    if (office)
        for (const long call : kOfficeOnly)
            allowCall(call);
    if (supervisor)
        for (const long call : {long(SYS_ptrace), kLandlockCreateRuleset, kLandlockAddRule, kLandlockRestrictSelf,
                                long(SYS_sched_setscheduler), long(SYS_setpriority)})
            allowCall(call);
    onlyFor(SYS_prlimit64, {load(argument(0)), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1), allow, refuse(EPERM)});
    onlyFor(SYS_kill, {load(argument(0)), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(-1), 0, 1), refuse(EPERM),
                       allow});
    for (const long call : {long(SYS_setsid), long(SYS_ioprio_set)})
        onlyFor(call, {refuse(EPERM)});
    for (const long call : {long(SYS_socket), long(SYS_socketpair)}) {
        std::vector<sock_filter> block;
        if (office)
            block = {load(argument(0)), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1), allow};
        block.push_back(refuse(EAFNOSUPPORT));
        onlyFor(call, block);
    }
    if (office) {
        std::vector<sock_filter> block{load(argument(1)), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 1, 0),
                                       allow, load(argument(2))};
        const std::vector<sock_filter> buffers =
            refuseValues({SO_SNDBUF, SO_RCVBUF, SO_SNDBUFFORCE, SO_RCVBUFFORCE}, EPERM, {allow});
        block.insert(block.end(), buffers.begin(), buffers.end());
        onlyFor(SYS_setsockopt, block);
    }
    {
        std::vector<sock_filter> block{load(argument(1))};
        const std::vector<sock_filter> commands =
            allowValues(kFcntlCommands, sizeof kFcntlCommands / sizeof *kFcntlCommands, EINVAL);
        const std::vector<sock_filter> grown = refuseValues({F_SETPIPE_SZ}, EPERM, commands);
        block.insert(block.end(), grown.begin(), grown.end());
        onlyFor(SYS_fcntl, block);
    }
    {
        std::vector<quint32> allowed(std::begin(kPrctlOptions), std::end(kPrctlOptions));
        if (supervisor)
            allowed.insert(allowed.end(), std::begin(kSupervisorPrctlOptions), std::end(kSupervisorPrctlOptions));
        std::vector<sock_filter> block{load(argument(0))};
        const std::vector<sock_filter> options = allowValues(allowed.data(), allowed.size(), EINVAL);
        block.insert(block.end(), options.begin(), options.end());
        onlyFor(SYS_prctl, block);
    }
    {
        std::vector<sock_filter> block;
        if (office) {
            const quint32 terminal = TCGETS;
            block.push_back(load(argument(1)));
            const std::vector<sock_filter> asked = allowValues(&terminal, 1, ENOTTY);
            block.insert(block.end(), asked.begin(), asked.end());
        } else {
            block.push_back(refuse(ENOTTY));
        }
        onlyFor(SYS_ioctl, block);
    }
    {
        constexpr quint32 kRefused = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                     CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_UNTRACED;
        onlyFor(SYS_clone, {load(argument(0)), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kRefused, 0, 1),
                            refuse(EPERM), allow});
    }
    p.push_back(refuse(ENOSYS));
    return p;
}

const std::vector<sock_filter>& filterInstructions(ConversionFilter::Program program, bool supervisor)
{
    using P = ConversionFilter::Program;
    static const std::vector<sock_filter> filters[2][2] = {
        {makeFilter(P::Renderer, false), makeFilter(P::Renderer, true)},
        {makeFilter(P::Office, false), makeFilter(P::Office, true)}};
    return filters[program == P::Office ? 1 : 0][supervisor ? 1 : 0];
}

} // namespace

bool ConversionFilter::available()
{
    static const bool works = [] {
        quint32 refuse = SECCOMP_RET_ERRNO;
        const bool can = kFilterArch != 0 &&
                         ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &refuse) == 0;
        if (!can)
            qWarning() << "no seccomp filter here: code inside a conversion can call the kernel as it likes "
                          "(io_uring, memfd files, System V shared memory, keys, socket and pipe buffers "
                          "beyond its bounds, its I/O priority set back)";
        return can;
    }();
    return works;
}

const sock_fprog* ConversionFilter::program(Program program, bool supervisor)
{
    if (kFilterArch == 0)
        return nullptr;
    const auto make = [](Program which, bool forSupervisor) {
        const std::vector<sock_filter>& filter = filterInstructions(which, forSupervisor);
        return sock_fprog{static_cast<unsigned short>(filter.size()), const_cast<sock_filter*>(filter.data())};
    };
    static const sock_fprog programs[2][2] = {{make(Program::Renderer, false), make(Program::Renderer, true)},
                                              {make(Program::Office, false), make(Program::Office, true)}};
    return &programs[program == Program::Office ? 1 : 0][supervisor ? 1 : 0];
}

int ConversionFilter::pipe(Program program, bool supervisor)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const std::vector<sock_filter>& filter = filterInstructions(program, supervisor);
    const QByteArray bytes(reinterpret_cast<const char*>(filter.data()),
                           int(filter.size() * sizeof(sock_filter)));
    // A few kilobytes: within a pipe's buffer, so the write does not wait for a reader.
    const bool written = ::write(ends[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(ends[1]);
    if (written)
        return ends[0];
    ::close(ends[0]);
    return -1;
}
