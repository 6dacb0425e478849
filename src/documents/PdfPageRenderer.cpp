/*
 * Renders a PDF's pages in the sandboxed helper and turns its standard output into page files. The
 * helper reads a sealed in-memory copy of the PDF. It writes "pages <count>", then for each page
 * in order "page <index> <bytes>" followed by exactly that many PNG bytes. PageStream parses this
 * in pieces as it arrives, checks each header against the page and byte bounds, and writes the
 * bytes into the pages folder. render polls the process for time-outs, interruption and passed
 * bounds, and keeps the tail of standard error for the log. It succeeds only on exit code 0 with
 * every announced page received.
 */
#include "documents/PdfPageRenderer.h"

#include "documents/DocumentCacheEntry.h"
#include "documents/BoundedProcess.h"
#include "documents/DocumentSandbox.h"
#include "documents/PdfPageRaster.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace
{

const char kHelperName[] = "solvek-pdf-pages";
// How often the renderer is checked for an interruption while no output comes.
constexpr int kPollMs = 100;
// Read from the renderer at a time: what the program holds of a page at once.
constexpr qint64 kReadBytes = 64 * 1024;
// "page <index> <bytes>" and "pages <count>" are short.
constexpr int kMaxHeaderBytes = 64;
// A PNG of the largest page picture, stored without compression, with room for its chunks.
constexpr qint64 kMaxPageBytes =
    qint64(PdfPageRaster::kMaxSide) * PdfPageRaster::kMaxSide * 4 + PdfPageRaster::kMaxSide * 8 + 1024 * 1024;
// The PNG signature and the IHDR chunk's length, type, width and height.
constexpr int kPngHeadBytes = 24;

// The mutex lets setHelperForTesting and helperPath run on different threads.
QMutex g_helperMutex;
QString g_helperOverride; // guarded by g_helperMutex

enum class CopyResult { Made, TooLarge, Failed };

// A copy in memory of the whole of `fd` (from its start, at most `maxBytes`), sealed: neither its
// bytes nor its size can change any more, through any descriptor of it.
CopyResult sealedCopy(int fd, qint64 maxBytes, QFile* copy, QString* why)
{
    // MFD_ALLOW_SEALING is needed for the F_ADD_SEALS call below. Without it, sealing fails and no
    // copy is made.
    const int made = ::memfd_create("document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // Once open succeeds, the QFile owns the descriptor and closes it with itself. If open fails,
    // the descriptor is closed here.
    if (made < 0 || !copy->open(made, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (made >= 0)
            ::close(made);
        *why = QStringLiteral("no copy in memory: ") + QString::fromLocal8Bit(std::strerror(errno));
        return CopyResult::Failed;
    }
    // In the kernel, from the file's pages to the copy's; the file's own position stays.
    off_t offset = 0;
    for (;;) {
        // The program asks for one byte past maxBytes to tell a file of exactly maxBytes from a
        // larger one. Example with maxBytes 100: a 100-byte file leaves offset at 100, the next
        // call returns 0 and the loop ends. A 150-byte file copies 101 bytes at once, offset
        // reaches 101, and the result is TooLarge. Each call asks for at most 1 GiB.
        const qint64 left = maxBytes + 1 - offset;
        const ssize_t n = ::sendfile(copy->handle(), fd, &offset, size_t(qMin<qint64>(left, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why =
                QStringLiteral("the copy in memory failed: ") + QString::fromLocal8Bit(std::strerror(errno));
            return CopyResult::Failed;
        }
        if (offset > maxBytes) {
            *why = QStringLiteral("the PDF is over the bound of %1 bytes").arg(maxBytes);
            return CopyResult::TooLarge;
        }
        if (n == 0)
            break;
    }
    // Sealing comes only after every byte is in. F_SEAL_SEAL also keeps anyone holding the
    // descriptor from lifting or changing the seals.
    if (::fcntl(copy->handle(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        *why =
            QStringLiteral("the copy in memory not sealed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return CopyResult::Failed;
    }
    return CopyResult::Made;
}

// Looks at a page's first 24 bytes: the 8-byte PNG signature, then IHDR as the first chunk's type
// at offset 12. The width and height, big-endian at offsets 16 and 20, must each lie between 1 and
// kMaxSide.
bool pngHeadFits(const QByteArray& head)
{
    if (head.size() < kPngHeadBytes || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return false;
    const quint32 width = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.constData() + 20);
    return width >= 1 && height >= 1 && width <= quint32(PdfPageRaster::kMaxSide) &&
           height <= quint32(PdfPageRaster::kMaxSide);
}

// Reads the renderer's output as it comes: header lines, and page bytes written straight to their
// files.
class PageStream
{
public:
    PageStream(const QString& pagesDir, int maxPages, qint64 maxBytes,
               const std::function<void(int, int)>& pageDone)
        : m_pagesDir(pagesDir), m_maxPages(maxPages), m_maxBytes(maxBytes), m_pageDone(pageDone)
    {
    }

    // False once the output is not what the renderer writes (or the budget is spent): `error`
    // says why and `tooLarge` whether it was the budget.
    bool feed(const char* data, qint64 size)
    {
        // m_remaining decides the state. At zero, a header line is being gathered in m_line;
        // otherwise that many page bytes are still due. A chunk may end mid-line or mid-page, and
        // the next feed continues from there.
        while (size > 0) {
            if (m_remaining == 0) {
                const char* end = static_cast<const char*>(memchr(data, '\n', size_t(size)));
                const qint64 take = end ? end - data : size;
                m_line.append(data, int(take));
                // The length is checked after each append. So output without a newline is refused
                // as soon as the gathered line passes 64 bytes, and m_line holds at most one chunk
                // more than that.
                if (m_line.size() > kMaxHeaderBytes)
                    return fail(QStringLiteral("header line too long"));
                data += take;
                size -= take;
                if (!end)
                    return true;
                ++data;
                --size;
                if (!header(m_line))
                    return false;
                m_line.clear();
                continue;
            }
            const qint64 take = qMin(m_remaining, size);
            // The page's first 24 bytes are set aside for pngHeadFits, even when they arrive
            // spread over several chunks.
            if (m_head.size() < kPngHeadBytes)
                m_head.append(data, int(qMin<qint64>(take, kPngHeadBytes - m_head.size())));
            if (m_file.write(data, take) != take)
                return fail(QStringLiteral("page not written: ") + m_file.errorString());
            data += take;
            size -= take;
            m_remaining -= take;
            // A page ends exactly when its announced byte count has been written. The byte after
            // it must begin the next header line.
            if (m_remaining == 0 && !endPage())
                return false;
        }
        return true;
    }

    bool complete() const
    {
        // A count must have been read, every announced page must have arrived in full, and no
        // partial line may be left. Example: "pages 2" followed by page 0 alone is not complete.
        return m_count > 0 && m_index == m_count && m_remaining == 0 && m_line.isEmpty();
    }
    bool tooLarge() const { return m_tooLarge; }
    QString error() const { return m_error; }

private:
    bool fail(const QString& why)
    {
        m_error = why;
        return false;
    }

    bool header(const QByteArray& line)
    {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        // m_count stays -1 until the first line is read, so that line must be the count. A page
        // header in its place fails as a bad count.
        if (m_count < 0) {
            const qint64 count = parts.size() == 2 && parts[0] == "pages" ? parts[1].toLongLong(&ok) : 0;
            if (!ok || count < 1)
                return fail(QStringLiteral("bad page count: ") +
                            QString::fromLatin1(line.left(kMaxHeaderBytes)));
            // A count over the caller's bound is reported as too large rather than as a broken
            // document.
            if (count > m_maxPages) {
                m_tooLarge = true;
                return fail(QStringLiteral("%1 pages, over the bound of %2").arg(count).arg(m_maxPages));
            }
            m_count = int(count);
            return true;
        }
        bool sizeOk = false;
        const int index = parts.size() == 3 && parts[0] == "page" ? parts[1].toInt(&ok) : -1;
        const qint64 bytes = parts.size() == 3 ? parts[2].toLongLong(&sizeOk) : 0;
        // A header must name exactly the next index, so pages come strictly in order with none
        // skipped or repeated. The index must be under the count. The size must run from the
        // 24-byte PNG head up to kMaxPageBytes.
        if (!ok || !sizeOk || index != m_index || index >= m_count || bytes < kPngHeadBytes ||
            bytes > kMaxPageBytes)
            return fail(QStringLiteral("bad page header: ") +
                        QString::fromLatin1(line.left(kMaxHeaderBytes)));
        // The budget is charged from the announced sizes before any byte of the page is written.
        // Example: with maxBytes 1000000 and pages of 600000 and 500000 bytes, the second header
        // fails at 1100000.
        if (m_total + bytes > m_maxBytes) {
            m_tooLarge = true;
            return fail(
                QStringLiteral("pages over the budget of %1 bytes at page %2").arg(m_maxBytes).arg(index));
        }
        m_total += bytes;
        m_remaining = bytes;
        m_head.clear();
        m_file.setFileName(DocumentCacheEntry::pagePath(m_pagesDir, index));
        // NewOnly fails when the file already exists, so no page is written over a file already in
        // the folder.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("page not made: ") + m_file.errorString());
        return true;
    }

    bool endPage()
    {
        m_file.close();
        if (!pngHeadFits(m_head))
            return fail(QStringLiteral("page %1 is not a page picture").arg(m_index));
        ++m_index;
        // pageDone gets the index just finished and the announced count, for example (0, 3) after
        // the first of three pages.
        if (m_pageDone)
            m_pageDone(m_index - 1, m_count);
        return true;
    }

    QString m_pagesDir;
    int m_maxPages;
    qint64 m_maxBytes;
    std::function<void(int, int)> m_pageDone;
    QByteArray m_line;
    QByteArray m_head;
    QFile m_file;
    int m_count = -1;
    int m_index = 0;
    qint64 m_remaining = 0;
    qint64 m_total = 0;
    bool m_tooLarge = false;
    QString m_error;
};

} // namespace

// A non-empty override wins over the executable that DocumentSandbox finds. The lock is released
// before that lookup.
QString PdfPageRenderer::helperPath()
{
    {
        QMutexLocker lock(&g_helperMutex);
        if (!g_helperOverride.isEmpty())
            return g_helperOverride;
    }
    return DocumentSandbox::helperExecutable(QLatin1String(kHelperName));
}

void PdfPageRenderer::setHelperForTesting(const QString& path)
{
    QMutexLocker lock(&g_helperMutex);
    g_helperOverride = path;
}

PdfPageRenderer::Outcome PdfPageRenderer::render(const QFile& pdf, const QString& pagesDir, int maxPages,
                                                 qint64 maxBytes, int timeoutMs, qint64 cpuMs,
                                                 const std::function<void(int, int)>& pageDone,
                                                 const std::function<bool()>& interrupted, QString* log)
{
    const QString helper = helperPath();
    if (helper.isEmpty()) {
        *log =
            QStringLiteral("the page renderer %1 is not beside the program").arg(QLatin1String(kHelperName));
        return Outcome::Missing;
    }
    // Handed the file itself, the renderer could change it through its descriptor (the host's own
    // PDF, even a read-only one) and learn its path: it gets a sealed copy of the bytes.
    QFile copy;
    QString why;
    // A PDF over maxBytes is refused as too large here, before any process starts.
    switch (sealedCopy(pdf.handle(), maxBytes, &copy, &why)) {
    case CopyResult::Made:
        break;
    case CopyResult::TooLarge:
        *log = why;
        return Outcome::TooLarge;
    case CopyResult::Failed:
        *log = why;
        return Outcome::Broken;
    }
    DocumentSandbox sandbox;
    // The bounds given are kMemoryBytes, cpuMs raised to at least 1, kFileBytes and kDescriptors,
    // together with the sandbox's process, file and open-file limits.
    BoundedProcess process({kMemoryBytes, qMax<qint64>(1, cpuMs), kFileBytes, DocumentSandbox::maxProcesses(),
                            0, DocumentSandbox::kMaxFiles, kDescriptors, DocumentSandbox::kMaxOpenFiles});
    process.setReadChannel(QProcess::StandardOutput);
    // The sealed copy becomes the renderer's standard input, and the `-` argument names it as the
    // source. The page limit and the CPU seconds per page follow it.
    process.setStandardInput(copy.handle());
    sandbox.prepare(process, helper,
                    {QStringLiteral("-"), QString::number(maxPages), QString::number(kPageCpuSeconds)});
    process.start();
    if (!process.waitForStarted()) {
        *log = QStringLiteral("the page renderer could not start: ") + process.errorString();
        return Outcome::Missing;
    }
    PageStream stream(pagesDir, maxPages, maxBytes, pageDone);
    QByteArray errors;
    QByteArray chunk(int(kReadBytes), Qt::Uninitialized);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // This check runs at the top of every round, so an interruption, a time-out or a passed
        // bound is acted on within about kPollMs even while the renderer writes nothing.
        switch (process.killWhenDue(interrupted, clock, timeoutMs)) {
        case BoundedProcess::Due::No:
            break;
        case BoundedProcess::Due::Interrupted:
            return Outcome::Interrupted;
        case BoundedProcess::Due::TimedOut:
            *log = QStringLiteral("the pages overran their time of %1 ms").arg(timeoutMs);
            return Outcome::TimedOut;
        case BoundedProcess::Due::OverBound:
            *log = QStringLiteral("the renderer passed its bounds (%1)").arg(process.overBound());
            return Outcome::Broken;
        }
        // The state is sampled before reading. A process that has already ended still gets one
        // last drain of its buffered output before the loop leaves.
        const bool running = process.state() != QProcess::NotRunning;
        if (running)
            process.waitForReadyRead(kPollMs);
        while (process.bytesAvailable() > 0) {
            const qint64 n = process.read(chunk.data(), kReadBytes);
            if (n <= 0)
                break;
            if (!stream.feed(chunk.constData(), n)) {
                // On bad output the renderer is killed at once, and the tail of its standard error
                // is added to the parser's reason.
                process.killTree();
                BoundedProcess::keepTail(&errors, process.readAllStandardError(), kMaxLoggedOutput);
                *log = stream.error() + QStringLiteral("; renderer: ") +
                       QString::fromLocal8Bit(errors).trimmed();
                return stream.tooLarge() ? Outcome::TooLarge : Outcome::Broken;
            }
        }
        // Only the last kMaxLoggedOutput bytes of standard error are kept, however much the
        // renderer prints.
        BoundedProcess::keepTail(&errors, process.readAllStandardError(), kMaxLoggedOutput);
        if (!running)
            break;
    }
    // Done needs both a clean exit and a complete stream. Exit 0 with a page missing is Broken,
    // and so is every page with a failing exit. Example: exit code 152 is logged with "(signal
    // 24)".
    const bool exitedWell = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!exitedWell || !stream.complete()) {
        // bwrap passes a signal that ended the renderer on as 128 + its number (SIGXCPU: a page
        // over its CPU time; SIGSEGV or SIGABRT: often its memory).
        const int code = process.exitCode();
        *log = QStringLiteral("the renderer ended %1 %2%3: %4")
                   .arg(process.exitStatus() == QProcess::NormalExit ? QStringLiteral("with status")
                                                                     : QStringLiteral("by signal"))
                   .arg(code)
                   .arg(code > 128 ? QStringLiteral(" (signal %1)").arg(code - 128) : QString())
                   .arg(QString::fromLocal8Bit(errors).trimmed());
        return Outcome::Broken;
    }
    return Outcome::Done;
}
