// solvek-pdf-pages: the page renderer of the document conversion. A document's pages cost this
// process, never the program: the conversion worker starts it on one PDF (in the document sandbox,
// its memory and CPU time bounded, see PdfPageRenderer) and reads the pages from its output.
//
//   solvek-pdf-pages PDF MAX_PAGES PAGE_CPU_SECONDS
//
// Output: "pages <count>\n", then for every page in order "page <index> <bytes>\n" followed by
// that many bytes of PNG. Exit status 0 once every page is out; anything else is a broken
// document, with a line on standard error saying why. Before each page the soft CPU limit is set
// PAGE_CPU_SECONDS past what the process has spent, so a page that costs more ends the process
// (SIGXCPU) whatever QtPdf is doing at the time.
#include "documents/PdfPageRaster.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QPdfDocument>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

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
    if (document.load(QString::fromLocal8Bit(argv[1])) != QPdfDocument::NoError ||
        document.status() != QPdfDocument::Ready)
        return fail("not a readable PDF");
    const int count = document.pageCount();
    if (count < 1 || count > maxPages)
        return fail("page count out of range");
    if (!writeLine("pages " + QByteArray::number(count) + '\n'))
        return fail("output closed");

    QByteArray png;
    for (int i = 0; i < count; ++i) {
        if (!boundNextPage(pageCpuSeconds))
            return fail("cannot bound the CPU time");
        const QImage page = PdfPageRaster::render(document, i);
        if (page.isNull())
            return fail("page without size or not rendered");
        png.clear();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        if (!writer.write(page))
            return fail("page not encoded");
        if (!writeLine("page " + QByteArray::number(i) + ' ' + QByteArray::number(png.size()) + '\n') ||
            !writeAll(png.constData(), size_t(png.size())))
            return fail("output closed");
    }
    return 0;
}
