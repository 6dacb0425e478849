#pragma once
// The pages of one PDF rendered out of the program's process, for the conversion worker.
//
// A small PDF can ask for any amount of work: nested forms that take gigabytes and minutes for one
// page, a stream of millions of tiny paths, a thousand pages each drawing an expensive form. So
// the pages are rendered by the program's own renderer, solvek-pdf-pages (beside the program and
// its library), in the document sandbox: its address space is bounded (kMemoryBytes), each page may
// spend kPageCpuSeconds of CPU time on its own work (its rendering and its encoding, counted on
// the clocks of the threads doing them, so the pages encoded beside it never count against it),
// and all its processes together the CPU time the caller gives (what is left of the document's);
// it runs below everything else, makes no socket, and its processes and the files it may leave in
// the sandbox's /tmp and /dev/shm are bounded as every conversion's are (DocumentSandbox).
// A page over a bound ends the renderer, and the document fails as any broken document does; a
// document of more pages than the caller allows is refused as too large. An interruption kills it
// at once: nobody waits for a page.
//
// The renderer is handed the PDF's bytes, never a name nor the file they came from: a copy in
// memory on its standard input, sealed against every change (kept within the byte bound the caller
// gives). Nothing it does to that descriptor (a write, truncation, a change of mode, even through
// /proc) reaches the host's file or any file the program keeps, and the name it shows is the
// copy's, no path. Its output is read as it comes and written straight into
// the pages folder, never gathered: the program's own memory does not grow with what a page costs. Every page
// must be a PNG no larger than a page picture can be, and the pages together must stay within the byte budget
// the caller gives; past it the document is refused as too large.

#include <QString>

#include <functional>

class QFile;

class PdfPageRenderer
{
public:
    // Address space of the renderer (rendering a 1920 x 1920 page needs about 300 MB of it).
    static constexpr qint64 kMemoryBytes = qint64(1024) * 1024 * 1024;
    // It writes no file and opens few (5 at most on ordinary documents, fonts looked up included):
    // what it could hold in files and kernel buffers stays small.
    static constexpr qint64 kFileBytes = 1024 * 1024;
    static constexpr int kDescriptors = 64;
    // CPU time one page may cost, its rendering and encoding together (an ordinary page takes a
    // few tens of milliseconds, a full-page photo a second or two).
    static constexpr int kPageCpuSeconds = 5;
    // Output of the renderer kept for the log when it fails.
    static constexpr int kMaxLoggedOutput = 4096;

    enum class Outcome { Done, Broken, TooLarge, TimedOut, Interrupted, Missing };

    // Renders the PDF open in `pdf` (read from its start, at most `maxBytes` of it) into `pagesDir` (an
    // existing empty folder) as "pic0.png" ... in page order, at most `maxPages` pages and `maxBytes`
    // bytes of pages, within `timeoutMs` (less the time it waited for a processor) and `cpuMs` of
    // CPU time. `pageDone` is told each finished page (index, count); `interrupted` is polled while
    // the renderer runs. `log` says why a rendering did not end in Done.
    static Outcome render(const QFile& pdf, const QString& pagesDir, int maxPages, qint64 maxBytes,
                          int timeoutMs, qint64 cpuMs, const std::function<void(int, int)>& pageDone,
                          const std::function<bool()>& interrupted, QString* log);

    // The renderer executable: beside the running program, or beside the library that holds this
    // code (tests and tools link it from the build folder). Empty when neither has it.
    static QString helperPath();
    // Tests: a stand-in for the renderer; empty goes back to the program's own.
    static void setHelperForTesting(const QString& path);
};
