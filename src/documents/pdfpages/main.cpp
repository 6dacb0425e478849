// solvek-pdf-pages: the page renderer of the document conversion. A document's pages cost this
// process, never the program: the conversion worker starts it on one PDF (in the document sandbox,
// its memory and CPU time bounded, see PdfPageRenderer) and reads the pages from its output.
//
//   solvek-pdf-pages PDF MAX_PAGES PAGE_CPU_SECONDS
//
// PDF "-" reads the document from standard input, which must be a regular file (the worker hands
// it the file it opened itself).
//
// Output: "pages <count>\n", then for every page in order "page <index> <bytes>\n" followed by
// that many bytes of PNG. Exit status 0 once every page is out; anything else is a broken
// document, with a line on standard error saying why. Before each page the soft CPU limit is set
// PAGE_CPU_SECONDS past what the process has spent, so a page that costs more ends the process
// (SIGXCPU) whatever QtPdf is doing at the time.
//
// Pages are rendered one after another (QtPdf renders on one thread) and encoded as PNG by up to
// kEncoders threads meanwhile, which is where most of a page's time goes; at most kInFlight pages
// are held at once, and they leave in page order.
#include "documents/PdfPageRaster.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QPdfDocument>

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// Encoder threads: few, so that a conversion leaves the broadcast its cores.
constexpr int kEncoders = 2;
// Pages rendered and not yet written out.
constexpr size_t kInFlight = kEncoders + 1;

int fail(const char* what)
{
    std::fprintf(stderr, "solvek-pdf-pages: %s\n", what);
    return 2;
}

bool writeAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeLine(const QByteArray& line)
{
    return writeAll(line.constData(), size_t(line.size()));
}

// The next `seconds` of CPU time are the page's; the hard limit the worker set stays the ceiling.
bool boundNextPage(long seconds)
{
    rusage usage{};
    rlimit limit{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0 || ::getrlimit(RLIMIT_CPU, &limit) != 0)
        return false;
    rlim_t soft = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1 + seconds);
    if (limit.rlim_max != RLIM_INFINITY && soft > limit.rlim_max)
        soft = limit.rlim_max;
    limit.rlim_cur = soft;
    return ::setrlimit(RLIMIT_CPU, &limit) == 0;
}

// Encodes pages handed to it on threads of its own; the finished PNGs are taken in page order.
class Encoders
{
public:
    explicit Encoders(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~Encoders()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Pages handed over and not yet taken.
    size_t held()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }

    void add(int index, QImage page)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_held;
        m_queue.push_back({index, std::move(page)});
        m_wake.notify_one();
    }

    // The PNG of page `index` once it is encoded (empty when it could not be); `wait` says
    // whether to wait for it.
    bool take(int index, bool wait, QByteArray* png)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (wait)
            m_done.wait(lock, [&] { return m_finished.count(index) > 0; });
        const auto it = m_finished.find(index);
        if (it == m_finished.end())
            return false;
        *png = std::move(it->second);
        m_finished.erase(it);
        --m_held;
        return true;
    }

private:
    struct Job {
        int index;
        QImage page;
    };

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!QImageWriter(&buffer, "PNG").write(job.page))
                png.clear();
            job.page = QImage();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished[job.index] = std::move(png);
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake; // a job or the end for the encoders
    std::condition_variable m_done; // a page finished
    std::deque<Job> m_queue;
    std::map<int, QByteArray> m_finished;
    size_t m_held = 0;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

bool writePage(int index, const QByteArray& png)
{
    return writeLine("page " + QByteArray::number(index) + ' ' + QByteArray::number(png.size()) + '\n') &&
           writeAll(png.constData(), size_t(png.size()));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4)
        return fail("usage: solvek-pdf-pages PDF MAX_PAGES PAGE_CPU_SECONDS");
    const int maxPages = std::atoi(argv[2]);
    const long pageCpuSeconds = std::atol(argv[3]);
    if (maxPages < 1 || pageCpuSeconds < 1)
        return fail("bad bounds");
    QCoreApplication app(argc, argv);

    // Opening reads the cross-reference table and the page tree: it is the first page's cost.
    if (!boundNextPage(pageCpuSeconds))
        return fail("cannot bound the CPU time");
    QPdfDocument document;
    // Opened anew through /proc: a file of its own position, whoever else reads the descriptor.
    const QString pdf =
        std::strcmp(argv[1], "-") == 0 ? QStringLiteral("/proc/self/fd/0") : QString::fromLocal8Bit(argv[1]);
    if (document.load(pdf) != QPdfDocument::NoError || document.status() != QPdfDocument::Ready)
        return fail("not a readable PDF");
    const int count = document.pageCount();
    if (count < 1 || count > maxPages)
        return fail("page count out of range");
    if (!writeLine("pages " + QByteArray::number(count) + '\n'))
        return fail("output closed");

    Encoders encoders(std::max(1, std::min(kEncoders, QThread::idealThreadCount() - 1)));
    // Writes the pages that are ready, in order; with `wait`, the next one is waited for.
    int written = 0;
    const char* error = nullptr;
    const auto writeReady = [&](bool wait) {
        QByteArray png;
        while (written < count && encoders.take(written, wait, &png)) {
            wait = false;
            if (png.isEmpty())
                error = "page not encoded";
            else if (!writePage(written++, png))
                error = "output closed";
            if (error)
                return false;
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        if (encoders.held() >= kInFlight && !writeReady(true))
            return fail(error);
        if (!boundNextPage(pageCpuSeconds))
            return fail("cannot bound the CPU time");
        QImage page = PdfPageRaster::render(document, i);
        if (page.isNull())
            return fail("page without size or not rendered");
        encoders.add(i, std::move(page));
        if (!writeReady(false))
            return fail(error);
    }
    while (written < count)
        if (!writeReady(true))
            return fail(error);
    return 0;
}
