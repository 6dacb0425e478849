#pragma once
// Where log lines go (standard output or error, or the stream a log writer was given), written so
// that no thread that logs waits on it, whatever the output does.
//
// A line goes out at once, in one write() of its own, when the output takes it: the last lines
// before a crash are there. When it does not (a terminal stopped with Ctrl+S, a pipe nobody reads),
// the line waits in a queue of the output's own, at most kQueueBytes, which a thread of the output's
// own writes as soon as the output moves again, whole lines at a time. Once a line finds the queue
// full, lines are dropped until the queue has gone down to half; then a line says how many, and
// lines are queued again (the count is also said when the queue has gone out and no line followed).
// A reader gone (a closed pipe, a terminal hung up) drops what follows without a word and never ends
// the program: a broken pipe is an error here, not a signal (see ignoreBrokenPipes).
//
// At the program's end and at a crash (finishAll), what the queue holds goes out first, as long as
// the output moves (it took bytes within `stillMs`) and within a bound in all; then one line counts
// what could not go out (dropped and still queued), and the end's own lines (the fatal message, the
// signal that ends the program) come last and whole. That path runs inside a signal handler: it
// takes no lock and allocates nothing (the queue is a ring of bytes made before, read through
// atomic ends; the lines are made by plain functions into buffers of the caller's), only write(),
// poll() and the clock; the output's thread stops writing before it starts, so no byte goes out
// twice. A pipe keeps a reserve the queue's lines never fill, so that the count and the last lines
// still go in when its reader has stopped for good.
//
// Writes never wait on the output, and never change the description the program shares with its
// terminal or its parent: a pipe or a terminal is written through a description of the output's
// own, opened anew with O_NONBLOCK (the terminal's flags, and the shell's, stay as they were); a
// socket with send(MSG_DONTWAIT). A file, or any other device, is written as it is (it never waits
// on a reader). Where no description of its own can be had, the output's thread does the writing
// and the lines wait for it in the queue (at the end, the shared description is made non-blocking
// for the while).
//
// A terminal may take part of a line: its rest goes first when the terminal moves again. Outputs of
// the process that name the same pipe, terminal or socket (standard output and error on one
// terminal) share one queue, so that nothing of the one lands inside a line of the other.

#include <atomic>
#include <cstddef>
#include <memory>

class LogOutput
{
public:
    static constexpr std::size_t kQueueBytes = 1024 * 1024;
    // Bytes of a pipe that queued lines leave free for the end's count and last lines (at most a
    // quarter of the pipe).
    static constexpr std::size_t kPipeReserve = 16 * 1024;
    // The longest line a Notice makes.
    static constexpr std::size_t kNoticeBytes = 512;

    // Makes the line (with its line break) that says how many lines were dropped into `out` (at
    // most `room` bytes) and returns its length. It runs at a crash too: it allocates nothing and
    // takes no lock.
    using Notice = std::size_t (*)(char* out, std::size_t room, long long dropped);

    // Writes to what descriptor `fd` names now.
    LogOutput(int fd, Notice notice);
    // Writes what still waits as far as the output takes it now (when no other output shares it).
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // One line, its line break included (or a piece of one, as a stream hands it over).
    void write(const char* data, std::size_t size);

    // The descriptor names another file now (dup2 onto it): the output is judged anew.
    void retarget();

    // Waits while what is queued goes out, until the queue is empty or nothing has gone out for
    // `stillMs` (tests).
    void drain(int stillMs);

    // Lines dropped so far, said or not.
    long long droppedLines() const;

    // Makes this output one that finishAll writes out, whatever it is retargeted to (the process's
    // standard output and error). Its queues are never freed, so a crash can read them any time.
    void keepToTheEnd();

    // The program's end or a crash: each kept output (and `last`'s) writes what it queues while it
    // moves (what it queued when the end began: lines logged meanwhile are counted), then counts in
    // one line what could not go out, and `last` gets `lines` after all
    // (the end's own lines, whole). All of it within `boundMs`; an output that took nothing for
    // `stillMs` is given up. Async-signal-safe; lines logged meanwhile queue behind.
    static void finishAll(const LogOutput* last, const char* lines, std::size_t size, int stillMs, int boundMs);

    // The same within the bounds of an end that began at `startMs` (monotonicMs). `resume`: an end
    // cut short (a fault inside it, which never returns to it) goes on from where its outputs are:
    // what they had taken stays taken, the rest follows, then the count and `lines`.
    static void finishAll(const LogOutput* last, const char* lines, std::size_t size, int stillMs,
                          int boundMs, long long startMs, bool resume);

    // The monotonic clock in ms, as the ends read it (async-signal-safe).
    static long long monotonicMs();

    // Tests: called at an end before it writes an output's queue (0) and after each piece of it
    // (1, 2, ...), on the end's thread; null for none. Lets a test fault inside an end.
    static void setEndPieceHookForTesting(void (*hook)(long long piece));

    class Sink;

private:
    std::shared_ptr<Sink> sink() const;
    void setSink(std::shared_ptr<Sink> sink);

    const int m_fd;
    const Notice m_notice;
    std::shared_ptr<Sink> m_sink;     // read and replaced atomically: retarget() races with writes
    std::atomic<Sink*> m_raw{nullptr}; // the same, for finishAll (no lock)
    std::atomic<bool> m_kept{false};
};

// Makes a write to a pipe or socket without a reader fail with EPIPE instead of ending the program:
// a handler that does nothing, where SIGPIPE has its default action. Not an ignored signal: that
// would be inherited by the programs this one starts, a handler is not.
void ignoreBrokenPipes();
