#include "documents/ConversionFilter.h"

#include <QByteArray>
#include <QDebug>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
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

} // namespace

bool ConversionFilter::available()
{
    static const bool works = [] {
        quint32 kill = SECCOMP_RET_KILL_PROCESS, refuse = SECCOMP_RET_ERRNO;
        const bool can = kFilterArch != 0 && ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &kill) == 0 &&
                         ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &refuse) == 0;
        if (!can)
            qWarning() << "no seccomp filter here: code inside a conversion can hold memory as memfd files, "
                          "System V shared memory, keys, socket and pipe buffers beyond its bounds, and "
                          "set its I/O priority back";
        return can;
    }();
    return works;
}

const sock_fprog* ConversionFilter::program(Program program)
{
    static const sock_fprog local{static_cast<unsigned short>(filterInstructions(true).size()),
                                  const_cast<sock_filter*>(filterInstructions(true).data())};
    static const sock_fprog none{static_cast<unsigned short>(filterInstructions(false).size()),
                                 const_cast<sock_filter*>(filterInstructions(false).data())};
    return program == Program::Office ? &local : &none;
}

int ConversionFilter::pipe(Program program)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const std::vector<sock_filter>& filter = filterInstructions(program == Program::Office);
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
