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
// Lines reach the output whole: every write() carries whole lines only, so that another writer of
// the same file (libobs' lines on standard error, lines printed straight to standard output, a
// child process) never lands inside one. With file logging off the lines gather in the writer's
// own buffer and go out together once kBufferBytes have gathered, kFlushDelay after the first of
// them, at once for a critical or fatal message, on flush() and at the process's exit; with file
// logging on each line goes out at once. The process's writer (getInstance) also makes standard
// output line-buffered, so that lines printed straight to it go out whole too.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

class SolVekLog
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kBufferBytes = 4096;
    static constexpr std::chrono::milliseconds kFlushDelay{100};

    // The single writer on the process's standard output, file logging off.
    static SolVekLog* getInstance();

    // A writer on `out` (the stream that file logging reopens onto the log file). Tests use their
    // own stream; the process uses stdout through getInstance.
    explicit SolVekLog(FILE* out = stdout);
    // Writes out the lines still waiting.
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

    // Writes out the lines still waiting in the writer's buffer (with file logging off, lines are
    // not written one by one).
    void flush();

    // Name of the current log file (empty before the first one).
    QString fileName() const;

    // Replaces the source of the current time (tests; default QDateTime::currentDateTime).
    void setClock(Clock clock);

    // The line for one message at `now`, without a line break.
    static QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                              const QDateTime& now);

private:
    void creatFileLocked();
    void writeLineLocked(QtMsgType type, const QMessageLogContext& context, const QString& msg);
    void writeOutLocked();
    // Has the flusher write the waiting lines out kFlushDelay from now (started on first use).
    void wakeFlusher();
    void runFlusher();

    FILE* m_out;
    QByteArray m_pending; // whole lines, each with its line break, not yet written
    QFile m_logFile;
    QDateTime m_createTime;
    bool m_enabled = false;
    bool m_saidMoved = false; // the log has said why it left the working folder
    Clock m_clock;
    // Serialises lines and the day roll-over, so two threads crossing midnight make one file.
    // Recursive: a Qt warning raised while a file is being made comes back through the handler.
    mutable QRecursiveMutex m_mutex;

    // The flusher: a thread that sleeps until lines wait, then writes them out after kFlushDelay.
    // Its own lock is taken inside m_mutex, never the other way round.
    std::thread m_flusher;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_linesWaiting = false;
    bool m_stopping = false;
};

// Writes all `size` bytes to `fd` (again after an interrupted or partial write); false when the
// descriptor refuses them. Each call's bytes go in one write() unless the kernel takes fewer.
bool writeWhole(int fd, const char* data, std::size_t size);

// Qt message handler (qInstallMessageHandler): hands every message to SolVekLog::getInstance().
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
