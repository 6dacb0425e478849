#pragma once
// Fixtures of the document conversion tests and benchmark: generated PDFs, a per-user folder in a
// private settings store, and one conversion run from start to its outcome.

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DocumentCreateWidget;
class DocumentShareWidget;
class QTemporaryDir;

namespace testsupport
{

struct PdfPage {
    QSizeF points;
    bool filled = true; // a light fill over the whole page; without it the page is transparent
};

// A PDF of the given pages (each with a line of text), written with QPdfWriter; false on failure.
bool writePdf(const QString& path, const QList<PdfPage>& pages);
// A hand-made PDF whose single page has this MediaBox (pages = 0: a page tree without pages).
bool writeRawPdf(const QString& path, const QSizeF& mediaBox, int pages = 1);
// A hand-made PDF of empty pages with these MediaBoxes, in order.
bool writeRawPdf(const QString& path, const QList<QSizeF>& mediaBoxes);

// Hand-made PDFs that cost far more to render than their size says, each of 842 x 595 pt pages:
// `pages` pages each drawing a form that draws the next form `fan` times, `depth` forms deep
// (fan^depth shapes a page; 8 and 7 make a 3 KB file that asks for seconds and hundreds of
// megabytes a page), and one page of `paths` tiny identical strokes in one compressed stream.
bool writeNestedFormsPdf(const QString& path, int depth, int fan, int pages = 1);
bool writeTinyPathsPdf(const QString& path, int paths);
// A PDF of `pages` pages each showing one picture of random noise (seeded by `seed`): pages whose
// pictures compress badly, a few megabytes each.
bool writeNoisePdf(const QString& path, int pages, const QSize& noise = QSize(480, 360), quint32 seed = 1);
// A photo deck: `pages` pages each covered by a JPEG photo of `picture` pixels, high in detail,
// with fine grain over every pixel, the costliest kind of page picture to encode (made by ffmpeg,
// about a megabyte each at the default size).
bool writePhotoPdf(const QString& path, int pages, const QSize& picture = QSize(2560, 1920));

// Writes `binDir`/soffice, a stand-in for LibreOffice, with its settings written into it (the
// sandbox, and the program without it, clear the environment). It records its arguments in
// `logDir`/args.<pid>, its environment in `logDir`/env.<pid> and its working folder in
// `logDir`/cwd.<pid> (`logDir` is made a folder a conversion may write), then acts as `mode` says: "ok" copies `pdf` as the PDF (named as LibreOffice
// names it: the source's name without its extension, or the whole name when it starts with its
// only dot, ".docx.pdf"; a relative --outdir, or none, is taken in its working folder), "slow"
// does so after a second, "fail" exits 1, "nopdf" exits 0 without a PDF, "hang" writes its pid and
// its child's to `logDir` (pid.<pid>, child.<pid>) and waits for ever. "daemon", "daemon-hang" and
// "daemon-kill" first leave a sleeper behind, forked twice into a process group of its own (a
// session of its own is refused to a conversion; its pid in
// `logDir`/sleeper.<pid>), then act as "ok" and "hang"; "daemon-kill" starts a child (child.<pid>),
// tries to kill its own parent (without the sandbox, its supervisor), writes the kill's status in
// `logDir`/killed.<pid> and waits for ever.
bool writeFakeSoffice(const QString& binDir, const QByteArray& mode, const QString& logDir,
                      const QString& pdf);

// A converted document as an earlier session left it: the page folder of `key` in `userDocDir`
// with a "pic0.png" of `page` pixels, last changed an hour ago; false on failure.
bool writeCachedDocument(const QString& userDocDir, const QString& key, const QSize& page = QSize(16, 9));
// Sets the times of `path` (a link itself, not what it leads to) an hour back, as an earlier
// session would have left it.
bool backdate(const QString& path);

// A private settings store whose per-user folder is `root` + "/user" and whose screen is 1920x1080.
void installDocumentStore(const QString& root);
// A folder of `dir` for the test row under way (named after its function and row), with an "in"
// folder for the files it uploads and a store installed over it (installDocumentStore); empty when
// it cannot be made.
QString installRowStore(const QTemporaryDir& dir);
// The file names the tiles show, in order.
QStringList namesOf(const QList<DocumentCreateWidget*>& tiles);
// A sign-in's document list over the store installed, loaded and shown, in `list` (the one there
// goes first, so that its tiles leave the store's list).
DocumentShareWidget& openList(std::unique_ptr<DocumentShareWidget>& list);

// The files and folders under `dir`, relative to it and sorted, folders with a trailing "/", once
// the removals already handed to the removal thread are done. The per-user folder's own files
// (isUserFolderBookkeeping) are left out: no conversion or removal leaves them.
QStringList filesUnder(const QString& dir);
// The lock files and the record of listed documents, by their names in the per-user folder.
bool isUserFolderBookkeeping(const QString& name);
// How long a test waits for the removal thread.
constexpr int kRemovalWaitMs = 60000;
// Living processes this one started, and theirs: a renderer or soffice at work, or its sandbox.
// With `named`, only those whose command line names it ("solvek-pdf-pages", "soffice"): the
// sandbox's own probe comes and goes before a conversion's programs start.
QList<qint64> conversionProcesses(const QByteArray& named = QByteArray());
// The processor time the threads of conversionProcesses(`named`) have used and waited for, in
// nanoseconds: it grows while a conversion works or waits for a processor.
qint64 conversionMovement(const QByteArray& named = QByteArray());
// Waits until `done()` holds, for as long as this process's conversions move: a conversion runs
// below everything else, and on a busy machine it waits for a processor, which is movement too.
// Only one that neither reports, runs nor waits to run for `stillMs` has stood still. With
// `named`, only the processes that conversionProcesses(`named`) finds count; without, this
// process's other threads and the processes it started count too.
constexpr int kMovementEveryMs = 500;
bool waitWhileConverting(const std::function<bool()>& done, int stillMs = 20000,
                         const QByteArray& named = QByteArray());
// Whether the process has ended (gone, or a zombie waiting to be reaped).
bool processGone(qint64 pid);
// The process ids written in the files of `dir` whose names match `pattern`, one a file.
QList<qint64> pidsIn(const QString& dir, const QString& pattern);

// What one conversion reported, in order, and what the worker says afterwards.
struct ConversionOutcome {
    QList<float> percents;
    QStringList failures;
    QString key;
    QString pageDir;
    QString thumbnail;
    QString workFolder;    // below the per-user folder
    bool finished = false; // 100 or a failure arrived before the conversion stood still
};

// Runs one worker on `path` until it reports 100 or a failure (or the conversion, its worker thread
// and the processes it runs, stood still for `stillMs`: no signal, and no processor time used or
// waited for), then interrupts it and collects every signal it sent.
ConversionOutcome convertDocument(const QString& path, int stillMs = 60000);

} // namespace testsupport
