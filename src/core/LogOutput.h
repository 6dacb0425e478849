#pragma once
// Where log lines go (standard output or error, or the stream a log writer was given), written so
// that no thread that logs waits on it, whatever the output does.
//
// A line goes out at once, in one write() of its own, when the output takes it: the last lines
// before a crash are there. When it does not (a terminal stopped with Ctrl+S, a pipe nobody reads),
// the line waits in a queue of the output's own, at most kQueueBytes, which a thread of the output's
// own writes as soon as the output moves again. Once a line finds the queue full, lines are dropped
// until the queue has gone down to half; then a line says how many, and lines are queued again (the
// count is also said when the queue has gone out and no line followed). A reader gone (a closed
// pipe, a terminal hung up) drops what follows without a word and never ends the program: a broken
// pipe is an error here, not a signal (see ignoreBrokenPipes).
//
// Writes never wait on the output, and never change the description the program shares with its
// terminal or its parent: a pipe or a terminal is written through a description of the output's
// own, opened anew with O_NONBLOCK (the terminal's flags, and the shell's, stay as they were); a
// socket with send(MSG_DONTWAIT). A file, or any other device, is written as it is (it never waits
// on a reader). Where no description of its own can be had, the output's thread does the writing
// and the lines wait for it in the queue.
//
// A terminal may take part of a line: its rest goes first when the terminal moves again. Outputs of
// the process that name the same pipe, terminal or socket (standard output and error on one
// terminal) share one queue, so that nothing of the one lands inside a line of the other.

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <memory>

class LogOutput
{
public:
    static constexpr std::size_t kQueueBytes = 256 * 1024;

    // Writes to what descriptor `fd` names now. `notice` makes the line (with its line break) that
    // says how many lines were dropped.
    LogOutput(int fd, std::function<QByteArray(long long dropped)> notice);
    // Writes what still waits as far as the output takes it now (when no other output shares it).
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // One line, its line break included (or a piece of one, as a stream hands it over).
    void write(const char* data, std::size_t size);

    // The descriptor names another file now (dup2 onto it): the output is judged anew.
    void retarget();

    // Waits while what is queued goes out, until the queue is empty or nothing has gone out for
    // `stillMs` (the program's end: lines an output slower than the program still takes).
    void drain(int stillMs);

    // Lines dropped so far, said or not.
    long long droppedLines() const;

    class Sink;

private:
    std::shared_ptr<Sink> sink() const;

    const int m_fd;
    const std::function<QByteArray(long long)> m_notice;
    std::shared_ptr<Sink> m_sink; // read and replaced atomically: retarget() races with writes
};

// Makes a write to a pipe or socket without a reader fail with EPIPE instead of ending the program:
// a handler that does nothing, where SIGPIPE has its default action. Not an ignored signal: that
// would be inherited by the programs this one starts, a handler is not.
void ignoreBrokenPipes();
