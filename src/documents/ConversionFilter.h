#pragma once
// What a conversion's processes may ask of the kernel: a seccomp filter installed before its
// first process starts (by bubblewrap, or by BoundedProcess where the sandbox cannot start, under
// no_new_privs) and inherited by everything it starts, see DocumentSandbox. Where the supervisor
// (solvek-doc-supervisor) stands in front of the program, that first filter is the supervisor's,
// which lets it trace the program's processes too, and the supervisor installs the program's own on
// the program before it starts: filters add up, so the program is held to both.
//
// It lists what a conversion may call, and refuses every other call: the calls LibreOffice and the
// renderer were seen to make converting genuine documents of every kind the program takes, some
// with their arguments checked (local sockets alone for LibreOffice, none for the renderer; no
// socket buffer or pipe grown past its default; no namespace of its own), and for the renderer
// fewer (no file written, no socket, no lock). A list of what is forbidden misses what the kernel
// adds: io_uring reaches sockets, buffers, files and I/O priorities past every call named. So
// whatever is not listed is refused, that too (keys, memfd files, System V and POSIX IPC, a
// session of its own, a change of I/O priority or of CPU affinity, a character pushed into a
// terminal, io_uring, bpf, ptrace ...). A refused call fails with an error (mostly ENOSYS, as a
// kernel without it answers), never ends the process: a library that probes falls back, and a
// converter that cannot do without it fails as a broken document does.

#include <QtGlobal>

#include <linux/filter.h>

class ConversionFilter
{
public:
    // Whose calls: the renderer's, or LibreOffice's (which makes local sockets between its own
    // processes).
    enum class Program { Renderer, Office };

    // Whether the filter can be installed here (probed once; the log says when it cannot).
    static bool available();
    // The filter as the kernel takes it (for a child to install between fork and exec), or null
    // where none is written for this architecture. With `supervisor`, the supervisor's of that
    // program: the program's, and ptrace and the installing of a filter besides.
    static const sock_fprog* program(Program program, bool supervisor = false);
    // A pipe holding the filter, for bwrap (--seccomp FD) or the supervisor (--filter FD): its end
    // to read, close-on-exec; -1 on failure.
    static int pipe(Program program, bool supervisor = false);
};
