#pragma once
// What a conversion's processes may ask of the kernel: a seccomp filter installed before its
// first process starts (by bubblewrap, or by BoundedProcess where the sandbox cannot start, under
// no_new_privs) and inherited by everything it starts, see DocumentSandbox.
//
// It refuses, to every conversion, what holds memory in the kernel outside every bound of the
// conversion's (memfd files, System V and POSIX IPC, keys, socket buffers grown, pipes grown),
// a session of its own, a change of its I/O priority and a character pushed into a terminal; to
// the renderer every socket, to LibreOffice every socket but local ones. A call the filter refuses
// fails with an error (as a kernel without it, or a call not allowed, answers), never ends the
// process: a library that probes falls back.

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
    // where none is written for this architecture.
    static const sock_fprog* program(Program program);
    // A pipe holding the filter, for bwrap (--seccomp FD): its end to read, close-on-exec; -1 on
    // failure.
    static int pipe(Program program);
};
