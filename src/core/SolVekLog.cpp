#include "core/SolVekLog.h"

#include "core/DataCenter.h"
#include "core/LogOutput.h"
#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

// Plain text, not a QString: the output's thread may say it while static objects are destroyed.
constexpr char kDropped[] = "%1 lines dropped: the output did not take them";

QString droppedText(long long dropped)
{
    return QString::fromLatin1(kDropped).arg(dropped);
}

// How long the program's end waits for queued lines once the output has stopped taking them.
constexpr int kEndStillMs = 50;

// Standard error, as libobs' lines and the C library's stream reach it.
LogOutput& standardError()
{
    // Never destroyed: lines may still come while the process tears down.
    static LogOutput* output = new LogOutput(
        STDERR_FILENO, [](long long dropped) { return droppedText(dropped).toLocal8Bit() + '\n'; });
    return *output;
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
        // Lines still queued at the end go out while the output takes them.
        std::atexit([] {
            SolVekLog::getInstance()->drain(kEndStillMs);
            standardError().drain(kEndStillMs);
        });
        return log;
    }();
    return instance;
}

SolVekLog::SolVekLog(FILE* out) : m_out(out), m_clock([] { return QDateTime::currentDateTime(); })
{
    const int fd = ::fileno(out);
    if (fd >= 0) {
        m_output = std::make_unique<LogOutput>(fd, [](long long dropped) {
            return formatLine(QtWarningMsg, QMessageLogContext(__FILE__, __LINE__, Q_FUNC_INFO, "default"),
                              droppedText(dropped), QDateTime::currentDateTime())
                       .toLocal8Bit() +
                   '\n';
        });
    }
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
    QMutexLocker lock(&m_mutex);
    if (m_enabled && m_clock().date() != m_createTime.date()) {
        // First line of a new day: the announcement closes the old file, this line opens the new one.
        m_logFile.close();
        creatFileLocked();
    }
    writeLineLocked(type, context, msg);
}

void SolVekLog::writeLineLocked(QtMsgType type, const QMessageLogContext& context, const QString& msg)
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
    SolVekLog::getInstance()->writeLog(type, context, msg);
}

void writeStandardErrorLine(const char* text)
{
    QByteArray line(text);
    line += '\n';
    standardError().write(line.constData(), std::size_t(line.size()));
}
