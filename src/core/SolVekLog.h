#pragma once
// The log writer: every Qt diagnostic of the process becomes one line on standard output.
// With file logging on, standard output itself is pointed at a dated file under "./log", and the
// first line of each new calendar day starts the next file. Folder and files are the user's alone
// (0700, 0600, never through a link): when the working folder's log folder or the day's file in it
// is not (another account's, writable by others, a link), the file goes to the log folder under
// the user's own data folder instead, and the log says so once. A day's file its file system keeps
// readable by others is named in it.
//
// Line: level mark ("D ", "W ", "E", "I"), blank, "MM-dd hh::mm:ss.zzz", blank, "<pid>-<thread>",
// blank, the message, " [<file>:<line>]".
//
// Each line reaches the output when it is logged, whole, in one write() of its own, as long as the
// output takes it: the last lines before an _exit are there, and another writer of the same file
// (libobs' lines on standard error, lines printed straight to standard output, a child process)
// never lands inside one. No thread that logs waits on the output: a line that a stopped terminal,
// a pipe nobody reads or a reader gone does not take waits in a bounded queue or is dropped, and
// said (LogOutput). The process's writer (getInstance) sends the C library's standard output and
// error the same way, so that lines printed straight to them (libraries', the engine's) never wait
// either.
//
// At the program's end, at a fatal message (qFatal) and at a signal that ends it (a crash, an
// abort), what the queues hold goes out first, while the output takes it and within a few seconds
// in all; one line (with its time) counts what could not go out, and the end's own line comes last
// and whole: the fatal message, or a line naming the signal. The signal's handler, installed by
// getInstance where the signal has its default action, allocates nothing and takes no lock; then
// the signal ends the program as it would have.
//
// A program started with a standard descriptor closed would hand that number to the first file
// or connection it opens (the X server's, say), and its log would go there:
// keepStandardDescriptorsOpen, first thing in main, opens every closed one on /dev/null.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>

class LogOutput;

class SolVekLog
{
public:
    using Clock = std::function<QDateTime()>;

    // The single writer on the process's standard output, file logging off.
    static SolVekLog* getInstance();

    // A writer on `out` (the stream that file logging reopens onto the log file). Tests use their
    // own stream; the process uses stdout through getInstance.
    explicit SolVekLog(FILE* out = stdout);
    ~SolVekLog();
    SolVekLog(const SolVekLog&) = delete;
    SolVekLog& operator=(const SolVekLog&) = delete;

    // Switches file logging; switching on makes a new log file at once.
    void setEnabled(bool enabled);
    bool isEnabled() const;

    // Formats and writes one line (called by logMessageHandler).
    void writeLog(QtMsgType type, const QMessageLogContext& context, const QString& msg);

    // With file logging on: makes a new log file and points the output stream at it.
    void creatFile();

    // Writes the fatal message that ends the program (Qt aborts it next): after what the outputs
    // queue, while they take it, and last (LogOutput::finishAll).
    void writeFatal(const QMessageLogContext& context, const QString& msg);

    // Flushes the output stream (lines printed straight to it; the writer's own lines are out
    // already, or queued).
    void flush();

    // Waits while lines queued for the output go out, until none is left or nothing has gone out
    // for `stillMs` (tests).
    void drain(int stillMs);

    // Name of the current log file (empty before the first one).
    QString fileName() const;

    // Replaces the source of the current time (tests; default QDateTime::currentDateTime).
    void setClock(Clock clock);

    // The line for one message at `now`, without a line break.
    static QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                              const QDateTime& now);

private:
    void creatFileLocked();
    void rollOverLocked();
    QByteArray lineLocked(QtMsgType type, const QMessageLogContext& context, const QString& msg);
    void writeLineLocked(QtMsgType type, const QMessageLogContext& context, const QString& msg);

    FILE* m_out;
    std::unique_ptr<LogOutput> m_output; // m_out's descriptor (none for a stream without one)
    QFile m_logFile;
    QDateTime m_createTime;
    bool m_enabled = false;
    bool m_saidMoved = false; // the log has said why it left the working folder
    Clock m_clock;
    // Serialises lines and the day roll-over, so two threads crossing midnight make one file.
    // Recursive: a Qt warning raised while a file is being made comes back through the handler.
    mutable QRecursiveMutex m_mutex;
};

// Writes all `size` bytes to `fd` (again after an interrupted or partial write); false when the
// descriptor refuses them. Each call's bytes go in one write() unless the kernel takes fewer.
bool writeWhole(int fd, const char* data, std::size_t size);

// Writes `text` and a line break to standard error the way the log writes its own lines (at once
// when standard error takes them, never waiting on it). libobs' lines come this way.
void writeStandardErrorLine(const char* text);

// Opens each of standard input, output and error that is closed on /dev/null. Called first thing
// in main, before anything else opens a descriptor.
void keepStandardDescriptorsOpen();

// A second quit signal ends the program at once (the quit it asked for may wait on something that
// hangs): what the log queues goes out first, within the end's bounds, then a line naming the
// signal. Async-signal-safe. True when the caller is to end the program now (with `status`); false
// when the signal came while its own thread wrote the log's end, which goes on (a normal end then
// exits with `status`, a crash's ends the program). A fault of another thread while it writes ends
// the program by that fault's signal after it, with its own line and its core file.
bool finishLogAtQuitSignal(int signo, int status);

// Qt message handler (qInstallMessageHandler): hands every message to SolVekLog::getInstance().
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
