#include "core/SolVekLog.h"

#include "core/DataCenter.h"
#include "core/LogOutput.h"
#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{

const char* levelMark(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "D ";
    case QtWarningMsg:
        return "W ";
    case QtCriticalMsg:
    case QtFatalMsg:
        return "E";
    case QtInfoMsg:
        return "I";
    }
    return "";
}

// How long the program's end, and a crash, wait for queued lines: while the output moves (it took
// bytes within kEndStillMs), at most kEndBoundMs in all.
constexpr int kEndStillMs = 500;
constexpr int kEndBoundMs = 3000;

// The offset of local time from UTC, as lately seen: a line made at a crash reads it, and cannot
// ask the time zone (that takes locks and may allocate).
std::atomic<long> g_utcOffset{0};
std::atomic<long long> g_utcOffsetSeen{LLONG_MIN};

void refreshUtcOffset()
{
    const long long now = ::time(nullptr);
    if (now - g_utcOffsetSeen.load(std::memory_order_relaxed) < 60)
        return;
    g_utcOffsetSeen = now;
    g_utcOffset = QDateTime::currentDateTime().offsetFromUtc();
}

// A log line made into a buffer of the caller's without allocating or taking a lock (so at a crash
// too): as formatLine makes it, at the current time.
class RawLine
{
public:
    RawLine(char* out, std::size_t room) : m_out(out), m_room(room) {}
    RawLine& text(const char* s)
    {
        while (*s && m_size + 1 < m_room)
            m_out[m_size++] = *s++;
        return *this;
    }
    RawLine& number(unsigned long long value, int width = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < int(sizeof digits));
        while (n < width && n < int(sizeof digits))
            digits[n++] = '0';
        while (n > 0 && m_size + 1 < m_room)
            m_out[m_size++] = digits[--n];
        return *this;
    }
    // The level mark, the local time, the process and thread: what formatLine puts before a message.
    RawLine& head(QtMsgType type)
    {
        timespec t = {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        const long long local = (long long)t.tv_sec + g_utcOffset.load(std::memory_order_relaxed);
        long long days = local / 86400;
        long long seconds = local % 86400;
        if (seconds < 0) {
            seconds += 86400;
            --days;
        }
        // The month and day of a count of days since 1970-01-01 (the proleptic Gregorian calendar).
        const long long z = days + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long dayOfEra = z - era * 146097;
        const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const long long m = (5 * dayOfYear + 2) / 153;
        const long long day = dayOfYear - (153 * m + 2) / 5 + 1;
        const long long month = m < 10 ? m + 3 : m - 9;
        text(levelMark(type)).text(" ");
        number((unsigned long long)month, 2).text("-").number((unsigned long long)day, 2).text(" ");
        number((unsigned long long)(seconds / 3600), 2).text("::").number((unsigned long long)(seconds / 60 % 60), 2);
        text(":").number((unsigned long long)(seconds % 60), 2).text(".");
        number((unsigned long long)(t.tv_nsec / 1000000), 3).text(" ");
        return number((unsigned long long)::getpid()).text("-").number((unsigned long long)(quintptr)::pthread_self()).text(" ");
    }
    // The origin and the line break.
    std::size_t end(const char* file, int line)
    {
        text(" [").text(file).text(":").number((unsigned long long)line).text("]");
        m_out[m_size++] = '\n'; // room was kept for it
        return m_size;
    }

private:
    char* m_out;
    std::size_t m_room;
    std::size_t m_size = 0;
};

// The line that says how many lines an output did not take (LogOutput::Notice).
std::size_t droppedNotice(char* out, std::size_t room, long long dropped)
{
    if (room < 2)
        return 0;
    return RawLine(out, room)
        .head(QtWarningMsg)
        .number((unsigned long long)std::max(0LL, dropped))
        .text(" lines dropped: the output did not take them")
        .end(__FILE__, __LINE__);
}

// Standard error, as libobs' lines and the C library's stream reach it.
LogOutput& standardError()
{
    // Never destroyed: lines may still come while the process tears down.
    static LogOutput* output = new LogOutput(STDERR_FILENO, droppedNotice);
    return *output;
}

// What a crash reads: the process's writer's output, who installed the handlers, and whether the
// fatal message that ends the program has been written.
std::atomic<const LogOutput*> g_processOutput{nullptr};
pid_t g_owner = 0;
std::atomic<bool> g_fatalWritten{false};

const char* signalName(int signo)
{
    switch (signo) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGSYS:
        return "SIGSYS";
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "?";
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

void sleepMs(long long ms)
{
    timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// One end of the log at a time (a normal end, a fatal message, a crash, a second quit signal): the
// thread writing one (its kernel id, 0 for none), since when, and how often that thread entered it
// again (a fault inside the end, which never returns to it). A second thread that ends the program
// waits for the first: a crash's end ends the program itself, a normal one leaves the rest to it.
std::atomic<pid_t> g_endThread{0};
std::atomic<long long> g_endStarted{0};
std::atomic<int> g_endDepth{0};
std::atomic<int> g_endSignal{0};  // the signal whose end this is (0: a normal end or a fatal message)
std::atomic<int> g_quitStatus{0}; // a second quit signal came while this thread wrote a normal end
std::atomic<int> g_faultWaits{0}; // a fatal signal waits for another thread's end
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "a crash takes the end without a lock");

// What enterEnd returns for an end another thread began and left standing still past its bound:
// this thread takes it over from where the outputs are.
constexpr int kTakenOver = -1;

// Takes the end for this thread; returns 0 when it is this thread's alone, 1 or more when this
// thread's own end was cut short (a fault in it, that many times), or kTakenOver.
int enterEnd()
{
    const pid_t self = ::gettid();
    for (;;) {
        pid_t owner = 0;
        if (g_endThread.compare_exchange_strong(owner, self)) {
            g_endStarted = LogOutput::monotonicMs();
            g_endDepth = 0;
            return 0;
        }
        if (owner == self)
            return ++g_endDepth;
        // Another thread's end keeps within its bound (a margin beside), unless its thread stopped.
        const long long started = g_endStarted.load();
        if (started != 0 && LogOutput::monotonicMs() > started + kEndBoundMs + kEndStillMs &&
            g_endThread.compare_exchange_strong(owner, self)) {
            g_endStarted = LogOutput::monotonicMs();
            g_endDepth = 0;
            return kTakenOver;
        }
        sleepMs(1);
    }
}

void leaveEnd()
{
    g_endStarted = 0;
    g_endDepth = 0;
    g_endThread = 0;
}

// A normal end, or the fatal message's (Qt aborts next): the queue, the count and `lines`.
void finishNormally(const LogOutput* last, const char* lines, std::size_t size)
{
    const int depth = enterEnd();
    if (depth > 0) {
        --g_endDepth; // written from inside this thread's own end: that one goes on
        return;
    }
    LogOutput::finishAll(last, lines, size, kEndStillMs, kEndBoundMs, g_endStarted.load(),
                         depth == kTakenOver);
    leaveEnd();
    if (const int status = g_quitStatus.load())
        ::_exit(status); // a second quit signal came meanwhile: no more waiting
}

std::size_t signalLine(char* out, std::size_t room, const char* what, int signo)
{
    return RawLine(out, room)
        .head(QtCriticalMsg)
        .text(what)
        .number((unsigned long long)signo)
        .text(" (")
        .text(signalName(signo))
        .text(")")
        .end(__FILE__, __LINE__);
}

// Ends the program by `signo` as it would have ended without the handler: its default action, with
// its core file.
void endBySignal(int signo)
{
    // The program may have made itself not dumpable (so that a conversion it starts cannot open its
    // memory); a core file is written only for a dumpable one, and the user's bug report needs it.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, nullptr);
    // Not blocked here (SA_NODEFER): delivered at once. Were it blocked, a fault comes back when the
    // handler returns, and a sent signal once it is unblocked.
    ::raise(signo);
}

// A signal that ends the program: what the log queues goes out first, then a line naming the
// signal (none after the fatal message that aborts), then the signal ends the program as it would
// have (with its core file). A second thread's crash meanwhile waits for the first's end, which
// ends the program. A fault inside the end enters again on the same thread: what is left of the
// queue, the count and the lines go out from where the outputs are, and a second fault there ends
// the program at once. A signal sent to the thread that writes a crash's end changes nothing (that
// end goes on). A child between fork and exec adds nothing.
void onFatalSignal(int signo, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (::getpid() != g_owner) {
        endBySignal(signo);
        errno = savedErrno;
        return;
    }
    const bool fault = info && info->si_code > 0; // raised by the thread's own instruction
    if (!fault && g_endThread.load() == ::gettid() && g_endSignal.load() != 0) {
        errno = savedErrno;
        return;
    }
    if (const pid_t owner = g_endThread.load(); owner != 0 && owner != ::gettid())
        g_faultWaits = signo; // a quit's end leaves the rest to this one
    const int depth = enterEnd();
    const int ending = g_endSignal.load() != 0 ? g_endSignal.load() : signo;
    // Written at the first entry, and once more after a fault cut it short (or it is taken over);
    // after a second fault inside it, the program ends now.
    if (depth <= 1) {
        char lines[2 * LogOutput::kNoticeBytes];
        std::size_t size = 0;
        if (depth == 1 && g_endSignal.load() != 0)
            size +=
                signalLine(lines, LogOutput::kNoticeBytes, "the log's end was cut short by signal ", signo);
        if (!(ending == SIGABRT && g_fatalWritten.load()))
            size += signalLine(lines + size, LogOutput::kNoticeBytes, "the program ends on signal ", ending);
        g_endSignal = ending;
        LogOutput::finishAll(g_processOutput.load(), lines, size, kEndStillMs, kEndBoundMs,
                             g_endStarted.load(), depth != 0);
    }
    endBySignal(ending);
    errno = savedErrno;
}

void installFatalSignalHandlers()
{
    g_owner = ::getpid();
    // A stack of its own, so that a stack run out still gets its lines out (this thread's).
    static char stack[64 * 1024];
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // Not reset to the default on entry, and not blocked while it runs: a second thread's crash
    // then waits for the first's end instead of ending the program in the middle of it, and a
    // fault inside the handler comes back to it (a blocked fault would end the program at once).
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    for (const int signo : kFatalSignals) {
        struct sigaction previous = {};
        // Only where the default action stands: a handler of someone else's (a debugger's, a test
        // framework's) is theirs.
        if (::sigaction(signo, nullptr, &previous) == 0 && !(previous.sa_flags & SA_SIGINFO) &&
            previous.sa_handler == SIG_DFL)
            ::sigaction(signo, &action, nullptr);
    }
}

ssize_t writeToOutput(void* output, const char* data, size_t size)
{
    static_cast<LogOutput*>(output)->write(data, size);
    return ssize_t(size);
}

// A C stream whose bytes go to `output`, buffered as `mode` says.
FILE* streamOver(LogOutput* output, int mode)
{
    const cookie_io_functions_t io = {nullptr, writeToOutput, nullptr, nullptr};
    FILE* stream = ::fopencookie(output, "w", io);
    if (stream)
        std::setvbuf(stream, nullptr, mode, mode == _IONBF ? 0 : BUFSIZ);
    return stream;
}

} // namespace

bool writeWhole(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

void keepStandardDescriptorsOpen()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

SolVekLog* SolVekLog::getInstance()
{
    // Never destroyed: messages may still arrive while the process tears down.
    static SolVekLog* instance = [] {
        refreshUtcOffset();
        std::fflush(stdout);
        auto* log = new SolVekLog(stdout);
        // Lines printed straight to standard output or error (the engine's, the capture's, the
        // libraries') go out as the writer's own: at once when the output takes them, line by
        // line, and never waited for. The writer keeps the stream it was given (its descriptor is
        // what file logging points elsewhere).
        if (log->m_output) {
            if (FILE* out = streamOver(log->m_output.get(), _IOLBF))
                stdout = out;
        }
        std::fflush(stderr);
        if (FILE* err = streamOver(&standardError(), _IONBF))
            stderr = err;
        // Lines still queued at the end, and at a crash, go out while the output takes them.
        standardError().keepToTheEnd();
        if (log->m_output) {
            log->m_output->keepToTheEnd();
            g_processOutput = log->m_output.get();
        }
        installFatalSignalHandlers();
        std::atexit([] { finishNormally(g_processOutput.load(), nullptr, 0); });
        return log;
    }();
    return instance;
}

SolVekLog::SolVekLog(FILE* out) : m_out(out), m_clock([] { return QDateTime::currentDateTime(); })
{
    const int fd = ::fileno(out);
    if (fd >= 0)
        m_output = std::make_unique<LogOutput>(fd, droppedNotice);
}

SolVekLog::~SolVekLog() = default;

void SolVekLog::drain(int stillMs)
{
    if (m_output)
        m_output->drain(stillMs);
}

void SolVekLog::setClock(Clock clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = std::move(clock);
}

void SolVekLog::setEnabled(bool enabled)
{
    QMutexLocker lock(&m_mutex);
    m_enabled = enabled;
    if (enabled)
        creatFileLocked();
}

bool SolVekLog::isEnabled() const
{
    QMutexLocker lock(&m_mutex);
    return m_enabled;
}

void SolVekLog::flush()
{
    QMutexLocker lock(&m_mutex);
    std::fflush(m_out);
    if (stdout != m_out)
        std::fflush(stdout); // the process's: what is printed to standard output
}

QString SolVekLog::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_logFile.fileName();
}

void SolVekLog::creatFile()
{
    QMutexLocker lock(&m_mutex);
    creatFileLocked();
}

QString SolVekLog::formatLine(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                              const QDateTime& now)
{
    // Plain concatenation: the message may itself contain "%1".
    return QLatin1String(levelMark(type)) + QLatin1Char(' ') +
           now.toString(QStringLiteral("MM-dd hh::mm:ss.zzz")) + QLatin1Char(' ') +
           QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
           QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId())) + QLatin1Char(' ') + msg +
           QStringLiteral(" [") + QString::fromLocal8Bit(context.file) + QLatin1Char(':') +
           QString::number(context.line) + QLatin1Char(']');
}

void SolVekLog::writeLog(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    refreshUtcOffset();
    QMutexLocker lock(&m_mutex);
    rollOverLocked();
    writeLineLocked(type, context, msg);
}

void SolVekLog::writeFatal(const QMessageLogContext& context, const QString& msg)
{
    QMutexLocker lock(&m_mutex);
    rollOverLocked();
    const QByteArray line = lineLocked(QtFatalMsg, context, msg);
    g_fatalWritten = true;
    if (!m_output) {
        std::fwrite(line.constData(), 1, std::size_t(line.size()), m_out);
        std::fflush(m_out);
        return;
    }
    // What waits goes out first, while the output takes it; the fatal message last, whole.
    finishNormally(m_output.get(), line.constData(), std::size_t(line.size()));
}

void SolVekLog::rollOverLocked()
{
    if (m_enabled && m_clock().date() != m_createTime.date()) {
        // First line of a new day: the announcement closes the old file, this line opens the new one.
        m_logFile.close();
        creatFileLocked();
    }
}

void SolVekLog::writeLineLocked(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    const QByteArray line = lineLocked(type, context, msg);
    // Straight to the descriptor, in one write, when the output takes it: the stream's own buffer
    // may hold the start of a line another thread is printing, and what a buffer holds is lost at a
    // crash.
    if (m_output) {
        m_output->write(line.constData(), std::size_t(line.size()));
    } else {
        std::fwrite(line.constData(), 1, std::size_t(line.size()), m_out);
        std::fflush(m_out);
    }
}

QByteArray SolVekLog::lineLocked(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    const QDateTime now = m_clock();
    QByteArray line;
    if (!m_enabled) {
        line = formatLine(type, context, msg, now).toLocal8Bit();
        // Written as C text: the line ends at its first NUL character.
        const int nul = line.indexOf('\0');
        if (nul >= 0)
            line.truncate(nul);
    } else {
        // In file mode the message ends at its first NUL character.
        const QString cut = QString::fromUtf8(msg.toUtf8().constData());
        line = formatLine(type, context, cut, now).toUtf8();
    }
    line += '\n';
    return line;
}

void SolVekLog::creatFileLocked()
{
    if (!m_enabled)
        return;
    // The log tells what the host did and where: the user's alone, like the documents. The
    // working folder's log/ is taken only when it is (another account may own it, or swap it in a
    // folder others can write to, and plant the day's file as a link to a file of the user's);
    // otherwise the user's own data folder takes the log.
    const QString ownFolder = CDataCenter::defaultUserDocRoot() + QStringLiteral("/log");
    const bool ownReady = PrivateFiles::makeDir(CDataCenter::defaultUserDocRoot(), QStringLiteral("log"));
    QString why;
    const bool workingReady = PrivateFiles::makeDir(QStringLiteral("./log"), QString(), &why);
    // Taken before the announcement below, so the announcement itself does not roll over again.
    m_createTime = m_clock();
    const QString leaf = QStringLiteral("/solvek-") +
                         QLocale(QLocale::Chinese, QLocale::China)
                             .toString(m_createTime, QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                         QStringLiteral(".log");
    QString name = QStringLiteral("./log/") + leaf;
    // Appending, not truncating: a second file made within the same second (logging switched on
    // twice, a clock set back) has the same name, and its earlier lines must survive. Never
    // through a link, and only a file of the user's.
    const int flags = O_WRONLY | O_APPEND | O_CREAT;
    int fd = workingReady ? PrivateFiles::openFile(name, flags, &why) : -1;
    bool moved = false;
    if (fd < 0 && ownReady) {
        name = ownFolder + QLatin1Char('/') + leaf;
        fd = PrivateFiles::openFile(name, flags);
        moved = fd >= 0;
    }
    // Still reaches the previous destination (the console or the previous day's file).
    writeLineLocked(QtDebugMsg, QMessageLogContext(__FILE__, __LINE__, Q_FUNC_INFO, "default"),
                    QStringLiteral("create log file : ") + name);
    m_logFile.setFileName(name);
    // A file that cannot be opened leaves the output where it was.
    if (fd < 0)
        return;
    std::fflush(m_out);
    if (stdout != m_out)
        std::fflush(stdout);
    const bool pointed = ::dup2(fd, ::fileno(m_out)) >= 0;
    ::close(fd);
    if (pointed && m_output)
        m_output->retarget();
    if (pointed && moved && !m_saidMoved) {
        m_saidMoved = true;
        writeLineLocked(QtWarningMsg, QMessageLogContext(__FILE__, __LINE__, Q_FUNC_INFO, "default"),
                        QStringLiteral("the working folder's log folder is not used (") + why +
                            QStringLiteral("); the log goes to ") + ownFolder);
    }
    // Its file system kept it readable by others after all: said in the file itself.
    const QString exposed = pointed ? PrivateFiles::stillReadableOnce(name) : QString();
    if (!exposed.isEmpty())
        writeLineLocked(QtWarningMsg, QMessageLogContext(__FILE__, __LINE__, Q_FUNC_INFO, "default"),
                        QStringLiteral("log file not private: ") + exposed);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (type == QtFatalMsg)
        SolVekLog::getInstance()->writeFatal(context, msg); // Qt aborts the program next
    else
        SolVekLog::getInstance()->writeLog(type, context, msg);
}

void writeStandardErrorLine(const char* text)
{
    QByteArray line(text);
    line += '\n';
    standardError().write(line.constData(), std::size_t(line.size()));
}

bool finishLogAtQuitSignal(int signo, int status)
{
    if (g_endThread.load() == ::gettid()) {
        // This thread was writing an end when the signal came: a crash's ends the program; a normal
        // one exits with `status` once it is done.
        g_quitStatus = status;
        return false;
    }
    const int depth = enterEnd();
    char line[LogOutput::kNoticeBytes];
    const std::size_t size =
        signalLine(line, sizeof line, "the program quits at once on a second signal ", signo);
    LogOutput::finishAll(g_processOutput.load(), line, size, kEndStillMs, kEndBoundMs, g_endStarted.load(),
                         depth != 0);
    if (g_faultWaits.load() != 0) {
        // Another thread's fault came meanwhile: its end says it and ends the program by it (with
        // its core file), within its own bound; the exit follows only if it never does.
        leaveEnd();
        for (int waited = 0; waited < kEndBoundMs + kEndStillMs; waited += 10)
            sleepMs(10);
    }
    return true;
}
