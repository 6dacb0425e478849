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
// document, with a line on standard error saying why. A document of more than MAX_PAGES pages
// still says its count first, so that the worker can tell a document too large from a broken one.
//
// Each page may cost PAGE_CPU_SECONDS of CPU time in all: its rendering, counted on the rendering
// thread's own clock, and its encoding on the encoder's, with what the rendering left. Past it a
// timer on that thread's clock sends SIGXCPU, which ends the process whatever QtPdf is doing at the
// time. Only the page's own work counts: the pages being encoded beside it on other threads do
// not, however busy the machine. The whole document's CPU time stays bounded by the hard limit
// the worker set (RLIMIT_CPU), and its time by the worker's clock.
//
// Pages are rendered one after another (QtPdf renders on one thread) and encoded as PNG by up to
// kEncoders threads meanwhile, which is where most of a page's time goes; at most kInFlight pages
// are held at once, and they leave in page order.
#include "documents/PdfPageRaster.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QPdfDocument>

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>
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

constexpr qint64 kNanos = 1000000000;

// The CPU time the calling thread has spent, in nanoseconds.
qint64 threadCpuNanos()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * kNanos + now.tv_nsec;
}

// A budget of CPU time on the clock of the thread that made it: once the thread has spent what
// start() gave it, SIGXCPU ends the process. Other threads' work never counts against it.
class ThreadBudget
{
public:
    ThreadBudget()
    {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGXCPU;
        m_made = ::timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &m_timer) == 0;
    }
    ~ThreadBudget()
    {
        if (m_made)
            ::timer_delete(m_timer);
    }
    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;

    // The next `nanos` of this thread's CPU time (at least a millisecond) are all it may spend.
    bool start(qint64 nanos) { return arm(std::max<qint64>(nanos, kNanos / 1000)); }
    bool stop() { return arm(0); }

private:
    bool arm(qint64 nanos)
    {
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(nanos / kNanos);
        spec.it_value.tv_nsec = long(nanos % kNanos);
        return m_made && ::timer_settime(m_timer, 0, &spec, nullptr) == 0;
    }

    timer_t m_timer{};
    bool m_made = false;
};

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

    // Page `index`, to be encoded within `cpuNanos` of its encoder's CPU time.
    void add(int index, QImage page, qint64 cpuNanos)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_held;
        m_queue.push_back({index, std::move(page), cpuNanos});
        m_wake.notify_one();
    }

    // The PNG of page `index` once it is encoded (empty when it could not be, or its CPU time could
    // not be bounded); `wait` says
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
        qint64 cpuNanos;
    };

    void work()
    {
        ThreadBudget budget;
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
            if (budget.start(job.cpuNanos)) {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                if (!QImageWriter(&buffer, "PNG").write(job.page))
                    png.clear();
            }
            budget.stop();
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

    const qint64 pageCpuNanos = qint64(pageCpuSeconds) * kNanos;
    ThreadBudget budget;
    // Opening reads the cross-reference table and the page tree: a page's cost of its own.
    if (!budget.start(pageCpuNanos))
        return fail("cannot bound the CPU time");
    // Standard input read through its descriptor (the conversion sees nothing of /proc's processes,
    // its own neither), from its start; nothing else reads it meanwhile. It outlives the document.
    QFile input;
    QPdfDocument document;
    const bool fromInput = std::strcmp(argv[1], "-") == 0;
    if (fromInput && (!input.open(STDIN_FILENO, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
                      input.isSequential() || !input.seek(0)))
        return fail("standard input is not a regular file");
    const QPdfDocument::DocumentError loaded =
        fromInput ? (document.load(&input), document.error()) : document.load(QString::fromLocal8Bit(argv[1]));
    if (loaded != QPdfDocument::NoError || document.status() != QPdfDocument::Ready)
        return fail("not a readable PDF");
    budget.stop();
    const int count = document.pageCount();
    if (count < 1)
        return fail("no pages");
    // A count over the bound is said too: the document is refused for its size, not as broken.
    if (!writeLine("pages " + QByteArray::number(count) + '\n'))
        return fail("output closed");
    if (count > maxPages)
        return fail("more pages than the bound");

    Encoders encoders(std::max(1, std::min(kEncoders, QThread::idealThreadCount() - 1)));
    // Writes the pages that are ready, in order; with `wait`, the next one is waited for.
    int written = 0;
    const char* error = nullptr;
    const auto writeReady = [&](bool wait) {
        QByteArray png;
        while (written < count && encoders.take(written, wait, &png)) {
            wait = false;
            if (png.isEmpty())
                error = "page not encoded (or its CPU time not bounded)";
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
        const qint64 before = threadCpuNanos();
        if (!budget.start(pageCpuNanos))
            return fail("cannot bound the CPU time");
        QImage page = PdfPageRaster::render(document, i);
        budget.stop();
        if (page.isNull())
            return fail("page without size or not rendered");
        // The page's encoding has what its rendering left of its budget.
        encoders.add(i, std::move(page), pageCpuNanos - (threadCpuNanos() - before));
        if (!writeReady(false))
            return fail(error);
    }
    while (written < count)
        if (!writeReady(true))
            return fail(error);
    return 0;
}
