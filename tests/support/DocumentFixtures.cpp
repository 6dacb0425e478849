#include "support/DocumentFixtures.h"
#include "support/WaitWhileMoving.h"

#include "core/DataCenter.h"
#include "core/UserFolderLock.h"
#include "documents/DocumentCacheEntry.h"
#include "documents/DocumentCreateWidget.h"
#include "documents/DocumentShareWidget.h"
#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"
#include "documents/ListedDocuments.h"
#include "documents/analysisPdfThread.h"
#include "support/WaitWhileMoving.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport
{

bool writePdf(const QString& path, const QList<PdfPage>& pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72); // painter units are points
    QPainter painter;
    for (int i = 0; i < pages.size(); ++i) {
        const QPageSize size(pages[i].points, QPageSize::Point, QString(), QPageSize::ExactMatch);
        if (!writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF())))
            return false;
        if (i == 0) {
            if (!painter.begin(&writer))
                return false;
        } else if (!writer.newPage()) {
            return false;
        }
        const QRectF page(QPointF(0, 0), pages[i].points);
        if (pages[i].filled)
            painter.fillRect(page, QColor(200, 220, 255));
        painter.setPen(Qt::black);
        painter.drawText(page, Qt::AlignCenter, QStringLiteral("page %1").arg(i + 1));
    }
    return painter.end();
}

namespace
{

// A PDF of the given objects (numbered from 1; object 1 is the catalog) with its cross-reference
// table.
bool writePdfObjects(const QString& path, const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(pdf) == pdf.size();
}

QByteArray pdfStream(const QByteArray& data, const QByteArray& dictionary, bool compress)
{
    // qCompress puts the length before the zlib stream that FlateDecode reads.
    const QByteArray body = compress ? qCompress(data, 9).mid(4) : data;
    return "<< /Length " + QByteArray::number(body.size()) + dictionary +
           (compress ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + body + "\nendstream";
}

// The catalog and the page tree of `pages` pages, objects 1 and 2; the pages are the objects from
// 3 on, `step` apart.
QList<QByteArray> catalog(int pages, int step = 1)
{
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + step * i) + " 0 R ";
    return {"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>"};
}

// Catalog, page tree and `pages` pages of 842 x 595 pt, all with the content stream and resources
// given; objects after them come from the caller.
QList<QByteArray> pageTree(int pages, const QByteArray& contents, const QByteArray& resources)
{
    QList<QByteArray> objects = catalog(pages);
    const int contentId = 3 + pages;
    for (int i = 0; i < pages; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Contents " +
                       QByteArray::number(contentId) + " 0 R /Resources " + resources + " >>";
    objects << pdfStream(contents, QByteArray(), false);
    return objects;
}

} // namespace

bool writeRawPdf(const QString& path, const QList<QSizeF>& mediaBoxes)
{
    QList<QByteArray> objects = catalog(mediaBoxes.size());
    for (const QSizeF& box : mediaBoxes)
        objects << QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2] >>")
                       .arg(box.width())
                       .arg(box.height())
                       .toLatin1();
    return writePdfObjects(path, objects);
}

bool writeRawPdf(const QString& path, const QSizeF& mediaBox, int pages)
{
    return writeRawPdf(path, pages > 0 ? QList<QSizeF>{mediaBox} : QList<QSizeF>());
}

bool writeNestedFormsPdf(const QString& path, int depth, int fan, int pages)
{
    const int firstForm = 3 + pages + 1;
    QList<QByteArray> objects =
        pageTree(pages, "/F0 Do", "<< /XObject << /F0 " + QByteArray::number(firstForm) + " 0 R >> >>");
    for (int d = 0; d < depth; ++d) {
        QByteArray body, resources;
        if (d + 1 < depth) {
            for (int k = 0; k < fan; ++k)
                body += "q 0.9 0 0 0.9 " + QByteArray::number(k % 7) + ' ' + QByteArray::number(k / 7) +
                        " cm /F Do Q\n";
            resources =
                " /Resources << /XObject << /F " + QByteArray::number(firstForm + d + 1) + " 0 R >> >>";
        } else {
            body = "0 0 m 10 10 l 20 0 l f\n";
        }
        objects << pdfStream(body, " /Type /XObject /Subtype /Form /BBox [0 0 842 595]" + resources, false);
    }
    return writePdfObjects(path, objects);
}

bool writeTinyPathsPdf(const QString& path, int paths)
{
    QList<QByteArray> objects = pageTree(1, "/P Do", "<< /XObject << /P 5 0 R >> >>");
    objects << pdfStream(QByteArray("1 1 m 2 2 l S\n").repeated(paths),
                         " /Type /XObject /Subtype /Form /BBox [0 0 842 595]", true);
    return writePdfObjects(path, objects);
}

bool writeNoisePdf(const QString& path, int pages, const QSize& noise, quint32 seed)
{
    QImage picture(noise, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, random.generate() | 0xff000000u);
    QPdfWriter writer(path);
    writer.setResolution(72);
    const QPageSize size(QSizeF(842, 595), QPageSize::Point, QString(), QPageSize::ExactMatch);
    if (!writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF())))
        return false;
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !writer.newPage())
            return false;
        painter.drawImage(QRectF(0, 0, 842, 595), picture);
    }
    return painter.end();
}

bool writePhotoPdf(const QString& path, int pages, const QSize& picture)
{
    // Frames of a moving test picture with fine grain over every pixel, as JPEG of a camera's quality.
    QTemporaryDir frames;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=%1x%2:rate=1,noise=alls=10:allf=t+u")
                      .arg(picture.width())
                      .arg(picture.height()),
                  QStringLiteral("-frames:v"), QString::number(pages), QStringLiteral("-q:v"),
                  QStringLiteral("2"), frames.filePath(QStringLiteral("%03d.jpg"))});
    if (!frames.isValid() || !ffmpeg.waitForFinished(600000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        return false;
    // Each page shows its picture over the whole page, at the picture's proportions: a page, its
    // contents and its picture, three objects a page.
    const QByteArray width = QByteArray::number(picture.width() * 600 / picture.height());
    const QByteArray box = "[0 0 " + width + " 600]";
    const QByteArray draw = "q " + width + " 0 0 600 0 0 cm /P Do Q";
    QList<QByteArray> objects = catalog(pages, 3);
    for (int i = 0; i < pages; ++i) {
        QFile jpeg(frames.filePath(QStringLiteral("%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0'))));
        if (!jpeg.open(QIODevice::ReadOnly))
            return false;
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents " +
                       QByteArray::number(4 + 3 * i) + " 0 R /Resources << /XObject << /P " +
                       QByteArray::number(5 + 3 * i) + " 0 R >> >> >>";
        objects << pdfStream(draw, QByteArray(), false);
        objects << pdfStream(jpeg.readAll(),
                             " /Type /XObject /Subtype /Image /Width " + QByteArray::number(picture.width()) +
                                 " /Height " + QByteArray::number(picture.height()) +
                                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                             false);
    }
    return writePdfObjects(path, objects);
}

namespace
{

// `text` as one word of sh, in single quotes.
QByteArray shellWord(const QByteArray& text)
{
    return '\'' + QByteArray(text).replace('\'', "'\\''") + '\'';
}

} // namespace

bool writeFakeSoffice(const QString& binDir, const QByteArray& mode, const QString& logDir,
                      const QString& pdf)
{
    const QByteArray script = "#!/bin/sh\nlog=" + shellWord(logDir.toLocal8Bit()) +
                              "; mode=" + shellWord(mode) + "; pdf=" + shellWord(pdf.toLocal8Bit()) + R"(
for a in "$@"; do printf '%s\n' "$a"; done > "$log/args.$$"
env > "$log/env.$$"
readlink /proc/$$/cwd > "$log/cwd.$$"
outdir="."; prev=""; src=""
for a in "$@"; do [ "$prev" = "--outdir" ] && outdir="$a"; prev="$a"; src="$a"; done
name=$(basename "$src"); case "$name" in .*.*|[!.]*) name="${name%.*}" ;; esac
case "$mode" in
  daemon*) ( /usr/bin/python3 -c 'import os; os.setpgid(0, 0); os.execvp("sleep", ["sleep", "600"])' \
             < /dev/null > /dev/null 2>&1 & echo $! > "$log/sleeper.$$" ) ;;
esac
case "$mode" in
  ok|daemon) cp "$pdf" "$outdir/$name.pdf" ;;
  slow) sleep 1; cp "$pdf" "$outdir/$name.pdf" ;;
  fail) echo "Error: source file could not be loaded"; exit 1 ;;
  nopdf) exit 0 ;;
  hang|daemon-hang) echo $$ > "$log/pid.$$"; sleep 600 & echo $! > "$log/child.$$"; wait ;;
  daemon-kill) sleep 600 & echo $! > "$log/child.$$"; kill -9 $PPID; echo $? > "$log/killed.$$"; wait ;;
esac
)";
    // What it records goes to a folder of the test's, which a conversion may not write otherwise.
    DocumentSandbox::setWritableForTesting({logDir});
    // Replaced whole: a fake of an earlier test may still be reading it.
    const QString path = binDir + QStringLiteral("/soffice");
    QSaveFile fake(path);
    if (!QDir().mkpath(binDir) || !fake.open(QIODevice::WriteOnly) || fake.write(script) != script.size() ||
        !fake.commit())
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool writeCachedDocument(const QString& userDocDir, const QString& key, const QSize& page)
{
    const QString dir = DocumentCacheEntry::pageDirFor(userDocDir, key);
    QImage image(page, QImage::Format_RGB32);
    image.fill(Qt::white);
    return QDir().mkpath(dir) && image.save(DocumentCacheEntry::pagePath(dir, 0), "PNG") && backdate(dir);
}

bool backdate(const QString& path)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QStringList filesUnder(const QString& dir)
{
    if (!DocumentFolders::waitForRemovals(kRemovalWaitMs))
        qWarning() << "removals still under way after" << kRemovalWaitMs << "ms";
    QStringList left;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = QDir(dir).relativeFilePath(it.filePath());
        if (!isUserFolderBookkeeping(name))
            left << name + (it.fileInfo().isDir() ? "/" : "");
    }
    left.sort();
    return left;
}

bool isUserFolderBookkeeping(const QString& name)
{
    return name == QLatin1String(UserFolderLock::kRunningFile) ||
           name == QLatin1String(UserFolderLock::kSavingFile) ||
           name == QLatin1String(ListedDocuments::kFileName);
}

qint64 conversionMovement(const QByteArray& named)
{
    qint64 total = 0;
    for (qint64 pid : conversionProcesses(named)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = stat.readAll().split(' ');
            total += fields.value(0).toLongLong() + fields.value(1).toLongLong();
        }
    }
    return total;
}

bool waitWhileConverting(const std::function<bool()>& done, int stillMs, const QByteArray& named)
{
    // A look reads all of /proc: now and then.
    QElapsedTimer since;
    qint64 movement = 0;
    return waitWhileMoving(
        done,
        [&] {
            if (!since.isValid() || since.elapsed() >= kMovementEveryMs) {
                since.start();
                // Unnamed, the worker thread and what this process started count too.
                movement = conversionMovement(named) + (named.isEmpty() ? othersMoving() : 0);
            }
            return movement;
        },
        stillMs);
}

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int paren = line.lastIndexOf(')');
    return paren > 0 && line.mid(paren + 2, 1) == "Z";
}

QList<qint64> pidsIn(const QString& dir, const QString& pattern)
{
    QList<qint64> pids;
    for (const QFileInfo& f : QDir(dir).entryInfoList({pattern}, QDir::Files)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly))
            pids << file.readAll().trimmed().toLongLong();
    }
    return pids;
}

QList<qint64> conversionProcesses(const QByteArray& named)
{
    QHash<qint64, qint64> parentOf;
    for (const QFileInfo& entry :
         QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.fileName().toLongLong(&number);
        QFile stat(entry.filePath() + QStringLiteral("/stat"));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) != "Z")
            parentOf.insert(pid, fields.at(1).toLongLong());
    }
    QList<qint64> found{QCoreApplication::applicationPid()};
    for (int i = 0; i < found.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == found.at(i))
                found << it.key();
    found.removeFirst();
    if (named.isEmpty())
        return found;
    QList<qint64> programs;
    for (qint64 pid : qAsConst(found)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(named))
            programs << pid;
    }
    return programs;
}

void installDocumentStore(const QString& root)
{
    auto store = std::make_shared<CDataCenter>(root + QStringLiteral("/config.ini"));
    store->uidText = QStringLiteral("42");
    store->userDocDir = root + QStringLiteral("/user");
    QDir().mkpath(store->userDocDir);
    store->screenWidth = 1920;
    store->screenHeight = 1080;
    CDataCenter::setInstanceForTesting(store);
}

QString installRowStore(const QTemporaryDir& dir)
{
    const QString root =
        dir.filePath(QTest::currentTestFunction() + QString(QTest::currentDataTag()).replace(' ', '_'));
    if (!QDir().mkpath(root + QStringLiteral("/in")))
        return QString();
    installDocumentStore(root);
    return root;
}

QStringList namesOf(const QList<DocumentCreateWidget*>& tiles)
{
    QStringList names;
    for (const DocumentCreateWidget* tile : tiles)
        names << tile->fileName();
    return names;
}

DocumentShareWidget& openList(std::unique_ptr<DocumentShareWidget>& list)
{
    list.reset();
    list = std::make_unique<DocumentShareWidget>();
    list->loadSavedDocuments();
    list->showFirstPage();
    list->show();
    return *list;
}

ConversionOutcome convertDocument(const QString& path, int stillMs)
{
    ConversionOutcome outcome;
    QObject receiver; // lives on this thread: the worker's signals arrive queued, in order
    analysisPdfThread worker(path);
    QObject::connect(&worker, &analysisPdfThread::sendpercent, &receiver,
                     [&](float v) { outcome.percents << v; });
    QObject::connect(&worker, &analysisPdfThread::sendFaildInfo, &receiver,
                     [&](const QString& text) { outcome.failures << text; });
    worker.start();
    // As long as the conversion moves (the worker thread, the converter it runs, waiting for a
    // processor included): a loaded machine slows it down.
    outcome.finished = waitWhileConverting(
        [&] { return outcome.percents.contains(100.f) || !outcome.failures.isEmpty(); }, stillMs);
    worker.requestInterruption();
    worker.wait();
    // What the worker handed to the removal thread is gone too.
    if (!DocumentFolders::waitForRemovals(kRemovalWaitMs))
        qWarning() << "removals still under way after" << kRemovalWaitMs << "ms";
    // Whatever the worker sent after the first outcome must be seen too.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    outcome.key = worker.getCacheKey();
    outcome.pageDir = worker.getPageDir();
    outcome.thumbnail = worker.getThumbnailPath();
    outcome.workFolder = worker.workFolder();
    return outcome;
}

} // namespace testsupport
