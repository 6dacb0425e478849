// test-label: unit
// test-timeout: 1800
// The conversion worker on generated files: PDF pages, pictures, dead ends, and the Office steps
// against a fake soffice on PATH (the real LibreOffice runs in tst_OfficeConversion).
#include "documents/analysisPdfThread.h"

#include "core/DataCenter.h"
#include "support/DocumentFixtures.h"

#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"
#include "support/BusyCores.h"
#include "support/LogCapture.h"
#include "support/ResidentPeak.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ConversionOutcome;
using testsupport::convertDocument;
using testsupport::pidsIn;

namespace
{

// Progress of a three-page document: (i + 1) / 3 * 100 in double precision, sent as float.
const QList<float> kThreePages{float(100.0 / 3), float(200.0 / 3), 100.f};

// What an Office file of this extension starts with when it is what the extension says.
QByteArray officeMagic(const QString& name)
{
    const QString ext = name.mid(name.lastIndexOf('.')).toLower();
    if (ext == ".doc" || ext == ".ppt")
        return QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    return QByteArray("PK\x03\x04", 4);
}

} // namespace

class tst_analysisPdfThread : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_threePages; // landscape filled, portrait filled, landscape without fill
    QString m_fakeBin;
    QString m_fakeLog;
    QByteArray m_path;

    QString file(const QString& name) const { return m_dir.filePath(QStringLiteral("in/") + name); }
    QString copyOf(const QString& source, const QString& name) const
    {
        QFile::remove(file(name));
        return QFile::copy(source, file(name)) ? file(name) : QString();
    }
    // The fake soffice reads and writes outside any sandbox: it runs where the sandbox is missing.
    void useFake(const char* mode, bool onPath = true)
    {
        DocumentSandbox::setProgramForTesting(m_dir.filePath(QStringLiteral("no-bwrap")));
        QVERIFY(testsupport::writeFakeSoffice(m_fakeBin, mode, m_fakeLog, m_threePages));
        qputenv("PATH", onPath ? m_fakeBin.toUtf8() + ':' + m_path
                               : m_dir.filePath(QStringLiteral("empty")).toUtf8());
        QDir(m_fakeLog).removeRecursively();
        QDir().mkpath(m_fakeLog);
    }
    QStringList fakeCalls() const
    {
        QStringList calls;
        for (const QFileInfo& f : QDir(m_fakeLog).entryInfoList({QStringLiteral("args.*")}, QDir::Files)) {
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly))
                calls << QString::fromUtf8(file.readAll());
        }
        return calls;
    }
    void verifyNoFakeLeft()
    {
        const QList<qint64> pids =
            pidsIn(m_fakeLog, QStringLiteral("pid.*")) + pidsIn(m_fakeLog, QStringLiteral("child.*"));
        QVERIFY(!pids.isEmpty());
        for (qint64 pid : pids)
            QTRY_VERIFY_WITH_TIMEOUT(testsupport::processGone(pid), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("in"))));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("empty"))));
        testsupport::installDocumentStore(m_dir.path());
        m_threePages = file(QStringLiteral("three.pdf"));
        QVERIFY(testsupport::writePdf(m_threePages,
                                      {{QSizeF(842, 595)}, {QSizeF(595, 842)}, {QSizeF(842, 595), false}}));
        QPdfDocument check;
        QCOMPARE(check.load(m_threePages), QPdfDocument::NoError);
        QCOMPARE(check.pageSize(1), QSizeF(595, 842));

        m_fakeBin = m_dir.filePath(QStringLiteral("bin"));
        m_fakeLog = m_dir.filePath(QStringLiteral("fake-log"));
        QVERIFY(QDir().mkpath(m_fakeBin));
        m_path = qgetenv("PATH");
    }
    // Each test starts from an empty per-user folder: what it leaves there is its own.
    void init()
    {
        QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs)); // the last test's
        QVERIFY(QDir(user()).removeRecursively());
        QVERIFY(QDir().mkpath(user()));
    }
    void cleanup()
    {
        qputenv("PATH", m_path);
        analysisPdfThread::setOfficeTimeoutMs(analysisPdfThread::kOfficeTimeoutMs);
        analysisPdfThread::setRenderTimeoutMs(analysisPdfThread::kRenderTimeoutMs);
        analysisPdfThread::setMaxDocumentBytes(analysisPdfThread::kMaxDocumentBytes);
        DocumentSandbox::setProgramForTesting(QString());
    }
    // An Office file whose content is what its name says.
    QString officeFile(const QString& name)
    {
        QFile office(file(name));
        if (!office.open(QIODevice::WriteOnly) || office.write(officeMagic(name) + "an office file") < 0)
            return QString();
        return office.fileName();
    }
    QString user() const { return m_dir.filePath(QStringLiteral("user")); }

    void pageSizes_data()
    {
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("landscape") << QSizeF(842, 595) << QSize(1920, 1356);
        QTest::newRow("portrait") << QSizeF(595, 842) << QSize(1017, 1440);
        QTest::newRow("square") << QSizeF(500, 500) << QSize(1920, 1920);
        QTest::newRow("A4 fractions truncated") << QSizeF(595.28, 841.89) << QSize(1018, 1440);
        QTest::newRow("sliver keeps 1 px") << QSizeF(14400, 1) << QSize(1920, 1);
        QTest::newRow("under 1 point") << QSizeF(0.5, 100) << QSize();
        QTest::newRow("no size") << QSizeF() << QSize();
    }
    void pageSizes()
    {
        QFETCH(QSizeF, points);
        QTEST(analysisPdfThread::pagePixelSize(points), "pixels");
    }

    void rendersPdfPages()
    {
        const QString source = copyOf(m_threePages, QStringLiteral("Q3 plan.pdf"));
        ConversionOutcome out = convertDocument(source);
        QCOMPARE(out.failures, QStringList());
        QCOMPARE(out.percents, kThreePages);
        QCOMPARE(out.key, QStringLiteral("svpczsjz_Q3 plan_.pdf_%1").arg(QFileInfo(source).size()));
        QCOMPARE(out.pageDir, m_dir.filePath(QStringLiteral("user/") + out.key));
        QCOMPARE(out.thumbnail, out.pageDir + QStringLiteral("/pic0.png"));
        QCOMPARE(QImageReader(out.pageDir + "/pic0.png").size(), QSize(1920, 1356));
        QCOMPARE(QImageReader(out.pageDir + "/pic1.png").size(), QSize(1017, 1440));
        const QImage unfilled(out.pageDir + "/pic2.png");
        QCOMPARE(unfilled.size(), QSize(1920, 1356));
        QCOMPARE(unfilled.pixel(2, 2), qRgb(255, 255, 255));
        QVERIFY(QImage(out.pageDir + "/pic0.png").pixel(2, 2) != qRgb(255, 255, 255)); // the fill is drawn
        QCOMPARE(QDir(out.pageDir).entryList(QDir::Files).size(), 3);

        // Converting again starts from an emptied page folder.
        QFile stale(out.pageDir + "/pic7.png");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        out = convertDocument(source);
        QCOMPARE(out.percents, kThreePages);
        QCOMPARE(QDir(out.pageDir).entryList(QDir::Files).size(), 3);
    }

    void restartedWorkerConvertsAfresh()
    {
        const QString source = file(QStringLiteral("later.pdf"));
        QFile::remove(source);
        QList<float> percents;
        QStringList failures;
        QObject receiver;
        analysisPdfThread worker(source);
        connect(&worker, &analysisPdfThread::sendpercent, &receiver, [&](float v) { percents << v; });
        connect(&worker, &analysisPdfThread::sendFaildInfo, &receiver,
                [&](const QString& t) { failures << t; });
        worker.start();
        QTRY_COMPARE(failures, QStringList{analysisPdfThread::parseFailedText()});
        worker.requestInterruption();
        QVERIFY(worker.wait(30000));
        // The file appears; the tile's retry starts the same worker again.
        QVERIFY(QFile::copy(m_threePages, source));
        worker.start();
        QVERIFY(testsupport::waitWhileConverting(
            [&] { return percents.contains(100.f) || failures.size() > 1; }));
        QCOMPARE(percents, kThreePages);
        QCOMPARE(failures.size(), 1);
    }

    void scalesPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("page");
        QTest::newRow("landscape JPG") << "photo.JPG" << QSize(4000, 3000) << QSize(1920, 1440);
        QTest::newRow("square png") << "square.png" << QSize(500, 500) << QSize(1920, 1920);
        QTest::newRow("portrait") << "tall.png" << QSize(1000, 2000) << QSize(540, 1080);
    }
    void scalesPictures()
    {
        QFETCH(QString, name);
        QFETCH(QSize, picture);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(file(name), name.endsWith("JPG") ? "JPG" : "PNG"));
        const ConversionOutcome out = convertDocument(file(name));
        QCOMPARE(out.failures, QStringList());
        QCOMPARE(out.percents, QList<float>{100.f});
        QCOMPARE(out.thumbnail, out.pageDir + "/pic0.png");
        QTEST(QImageReader(out.thumbnail).size(), "page");
    }

    // Every file ends in pages or in exactly one failure, never in silence.
    void deadEnds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "three" for the three-page PDF
        QTest::addColumn<bool>("pages");
        QTest::newRow("Scan.PDF") << "Scan.PDF" << QByteArray("three") << true;
        QTest::newRow("x.xls") << "x.xls" << QByteArray("a,b\n") << false;
        QTest::newRow("text named pdf") << "broken.pdf" << QByteArray("no pdf at all") << false;
        QTest::newRow("empty png") << "x.png" << QByteArray() << false;
        QTest::newRow("text named jpg") << "x.jpg" << QByteArray("not a picture") << false;
        QTest::newRow("other extension") << "notes.txt" << QByteArray("hello") << false;
        QTest::newRow("no extension") << "README" << QByteArray("hello") << false;
        QTest::newRow("no pages") << "none.pdf" << QByteArray("raw:0") << false;
        QTest::newRow("page under 1 point") << "thin.pdf" << QByteArray("raw:1") << false;
        QTest::newRow("missing file") << "gone.pdf" << QByteArray("missing") << false;
    }
    void deadEnds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, pages);
        const QString path = file(name);
        QFile::remove(path);
        if (content == "three") {
            QVERIFY(QFile::copy(m_threePages, path));
        } else if (content.startsWith("raw:")) {
            QVERIFY(testsupport::writeRawPdf(path, QSizeF(0.5, 100), content.mid(4).toInt()));
        } else if (content != "missing") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const ConversionOutcome out = convertDocument(path);
        QVERIFY(out.finished);
        if (pages) {
            QCOMPARE(out.failures, QStringList());
            QCOMPARE(out.percents, kThreePages);
        } else {
            QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
            QVERIFY(!out.percents.contains(100.f));
        }
    }

    // The host's file is opened before anything is made for it: what cannot be opened as a file
    // fails at once with its branch's text, and no converter or renderer starts.
    void unopenableFilesFailAtOnce_data()
    {
        QTest::addColumn<QByteArray>("name"); // bytes of the name; "fifo:" or "folder:" makes one
        QTest::addColumn<QString>("failure");
        // "报告" in GBK, as an old archive unpacks it: Qt reads the name with replacement characters.
        QTest::newRow("GBK name, Word")
            << QByteArray("\xb1\xa8\xb8\xe6.docx") << analysisPdfThread::wordFailedText();
        QTest::newRow("GBK name, PowerPoint")
            << QByteArray("\xb1\xa8\xb8\xe6.pptx") << analysisPdfThread::pptFailedText();
        QTest::newRow("GBK name, PDF")
            << QByteArray("\xb1\xa8\xb8\xe6.pdf") << analysisPdfThread::parseFailedText();
        QTest::newRow("GBK name, picture")
            << QByteArray("\xb1\xa8\xb8\xe6.png") << analysisPdfThread::parseFailedText();
        QTest::newRow("a FIFO named .docx")
            << QByteArray("fifo:pipe.docx") << analysisPdfThread::wordFailedText();
        QTest::newRow("a folder named .pdf")
            << QByteArray("folder:folder.pdf") << analysisPdfThread::parseFailedText();
    }
    void unopenableFilesFailAtOnce()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, failure);
        const QByteArray in = QFile::encodeName(m_dir.filePath(QStringLiteral("in"))) + '/';
        QByteArray native = in + name;
        if (name.startsWith("fifo:")) {
            native = in + name.mid(5);
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        } else if (name.startsWith("folder:")) {
            native = in + name.mid(7);
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
        } else {
            QFile real(m_threePages);
            QVERIFY(real.open(QIODevice::ReadOnly));
            const QByteArray bytes = name.endsWith(".pdf")
                                         ? real.readAll()
                                         : officeMagic(QString::fromLatin1(name.right(5))) + "office";
            const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
            ::close(fd);
        }
        useFake("ok");
        const ConversionOutcome out = convertDocument(QFile::decodeName(native));
        const bool removed = ::unlink(native.constData()) == 0 || ::rmdir(native.constData()) == 0;
        QVERIFY(out.finished);
        QCOMPARE(out.failures, QStringList{failure});
        QCOMPARE(fakeCalls(), QStringList());
        QCOMPARE(testsupport::filesUnder(user()), QStringList());
        QVERIFY(removed);
    }

    // Nothing of a failed conversion stays: no page folder, no work folder, no page of those that
    // were rendered before the failure.
    void failedConversionsLeaveNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("renderTimeoutMs"); // 0: the third page has no size
        QTest::newRow("last page without size") << "third.pdf" << 0;
        QTest::newRow("pages over their time") << "slow.pdf" << 1500;
    }
    void failedConversionsLeaveNothing()
    {
        QFETCH(QString, name);
        QFETCH(int, renderTimeoutMs);
        const QString path = file(name);
        if (renderTimeoutMs > 0) {
            // Four hundred pages of about a tenth of a second each.
            QVERIFY(testsupport::writeNestedFormsPdf(path, 5, 8, 400));
            analysisPdfThread::setRenderTimeoutMs(renderTimeoutMs);
        } else {
            QVERIFY(testsupport::writeRawPdf(path, {QSizeF(842, 595), QSizeF(842, 595), QSizeF(0.5, 100)}));
        }
        const ConversionOutcome out = convertDocument(path);
        QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
        QVERIFY(!out.percents.contains(100.f));
        QVERIFY(out.pageDir.isEmpty());
        QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
    }

    // A document is refused as too large, not called broken, for its pages' bytes or for its count
    // of pages; one within the bound converts, and a refused document never touches another's page
    // folder.
    void refusedForItsSize_data()
    {
        QTest::addColumn<QString>("over");
        QTest::newRow("pages over the byte budget") << "bytes";
        QTest::newRow("more pages than the bound") << "pages";
    }
    void refusedForItsSize()
    {
        QFETCH(QString, over);
        const QString fits = file("within.pdf");
        const QString refusedPath = file("over.pdf");
        QList<float> refusedPercents;
        if (over == "bytes") {
            QVERIFY(testsupport::writeNoisePdf(fits, 3));
            QVERIFY(QFile::remove(refusedPath) || !QFile::exists(refusedPath));
            QVERIFY(QFile::copy(fits, refusedPath));
            refusedPercents = kThreePages.mid(0, 1);
        } else {
            // Pages one pixel high, cheap to render.
            QVERIFY(testsupport::writeRawPdf(
                fits, QVector<QSizeF>(analysisPdfThread::kMaxPages, QSizeF(1920, 1)).toList()));
            QVERIFY(testsupport::writeRawPdf(
                refusedPath, QVector<QSizeF>(analysisPdfThread::kMaxPages + 1, QSizeF(1920, 1)).toList()));
        }
        const ConversionOutcome first = convertDocument(fits);
        QCOMPARE(first.failures, QStringList());
        QStringList kept{"pdf/", first.key + '/'};
        for (const QString& page : QDir(first.pageDir).entryList(QDir::Files))
            kept << first.key + '/' + page;
        kept.sort();
        QCOMPARE(kept.size(), 2 + (over == "bytes" ? 3 : analysisPdfThread::kMaxPages));
        if (over == "bytes") {
            const qint64 page0 = QFileInfo(first.pageDir + "/pic0.png").size();
            QVERIFY2(page0 > 100000, qPrintable(QString::number(page0)));
            analysisPdfThread::setMaxDocumentBytes(page0 + page0 / 2);
        }

        const ConversionOutcome refused = convertDocument(refusedPath);
        QCOMPARE(refused.failures, QStringList{analysisPdfThread::tooLargeText()});
        QCOMPARE(refused.percents, refusedPercents);
        QCOMPARE(testsupport::filesUnder(user()), kept);
    }

    // Documents that cost far more than their size says fail as any broken document, within the
    // renderer's bounds, and none of it is this process's memory or CPU time.
    void hostilePdfsFailWithinTheirBounds()
    {
        const QString nested = file("nested.pdf"), paths = file("paths.pdf"), many = file("many.pdf");
        QVERIFY(testsupport::writeNestedFormsPdf(nested, 8, 8));
        QVERIFY(testsupport::writeTinyPathsPdf(paths, 4000000));
        QVERIFY(testsupport::writeNestedFormsPdf(many, 5, 8, 400));
        QVERIFY(QFileInfo(nested).size() < 4096 && QFileInfo(paths).size() < 200000);
        rusage selfBefore{}, waiterBefore{};
        getrusage(RUSAGE_SELF, &selfBefore);
        getrusage(RUSAGE_THREAD, &waiterBefore);
        const qint64 residentBefore = testsupport::statusKb("VmRSS:");
        QVERIFY(testsupport::resetPeak());
        QElapsedTimer clock;
        clock.start();

        // The first two run into the page bounds at once; the third, pages of a tenth of a second
        // each, into the document's time (shortened here from minutes).
        std::vector<ConversionOutcome> outs(2);
        outs.reserve(3); // the workers' signals hold pointers to the first two
        std::vector<std::unique_ptr<analysisPdfThread>> workers;
        QObject receiver;
        for (const QString& path : {nested, paths}) {
            workers.emplace_back(std::make_unique<analysisPdfThread>(path));
            ConversionOutcome* out = &outs[int(workers.size()) - 1];
            connect(workers.back().get(), &analysisPdfThread::sendFaildInfo, &receiver,
                    [out](const QString& t) { out->failures << t; });
            connect(workers.back().get(), &analysisPdfThread::sendpercent, &receiver,
                    [out](float v) { out->percents << v; });
            workers.back()->start();
        }
        // A runaway bound well below the document's time: a page's CPU time is seconds.
        QVERIFY(testsupport::waitWhileConverting(
            [&] { return !outs[0].failures.isEmpty() && !outs[1].failures.isEmpty(); }));
        const qint64 boundsMs = clock.elapsed();
        workers.clear();
        analysisPdfThread::setRenderTimeoutMs(3000);
        clock.restart();
        outs.push_back(convertDocument(many));
        const qint64 timeMs = clock.elapsed();

        rusage selfAfter{}, waiterAfter{};
        getrusage(RUSAGE_SELF, &selfAfter);
        getrusage(RUSAGE_THREAD, &waiterAfter);
        const auto seconds = [](const rusage& a, const rusage& b) {
            return double(b.ru_utime.tv_sec - a.ru_utime.tv_sec + b.ru_stime.tv_sec - a.ru_stime.tv_sec) +
                   double(b.ru_utime.tv_usec - a.ru_utime.tv_usec + b.ru_stime.tv_usec - a.ru_stime.tv_usec) /
                       1e6;
        };
        // Less this thread's own: its waits look at the conversion's processes while they run,
        // for longer on a busy machine.
        const double selfCpu = seconds(selfBefore, selfAfter) - seconds(waiterBefore, waiterAfter);
        const qint64 residentGrowthKb = testsupport::statusKb("VmHWM:") - residentBefore;
        qInfo("page bounds: both failed after %lld ms; time bound: failed after %lld ms; CPU of this process "
              "%.2f s (its waits %.2f s); peak resident growth %lld KiB",
              boundsMs, timeMs, selfCpu, seconds(waiterBefore, waiterAfter), residentGrowthKb);
        for (const ConversionOutcome& out : outs) {
            QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
            QVERIFY(!out.percents.contains(100.f));
        }
        QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
        // The pages cost the renderers: this process only waits, reads and writes. Its looks at
        // the renderers' processes go on for as long as these wait for a processor (a conversion
        // runs below every other work), so they may cost a small share of a core for that time.
        const double watchedS = double(boundsMs + timeMs) / 1000;
        QVERIFY2(selfCpu < qMax(3.0, 0.03 * watchedS),
                 qPrintable(QString("%1 s over %2 s").arg(selfCpu).arg(watchedS)));
        QVERIFY2(residentGrowthKb < 64 * 1024, qPrintable(QString::number(residentGrowthKb)));
    }

    // A page's CPU budget bounds that page's own work: a deck of full-page photos converts with
    // every core busy beside it (at the conversion's own priority: ordinary work comes first),
    // although each page costs seconds of CPU time to encode and the pages encoded beside one
    // being rendered (or ahead of the last) take as much again; a page that alone spins past its
    // budget still ends the renderer (SIGXCPU), with the document as broken.
    void pageBudgetIsThePagesOwn_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("a photo deck") << "photos";
        QTest::newRow("a page spinning past its budget") << "spinning";
    }
    void pageBudgetIsThePagesOwn()
    {
        QFETCH(QString, document);
        // Square pages are the largest page pictures; fine grain is the costliest to encode.
        constexpr int kPhotos = 24;
        const QString path = file(document + ".pdf");
        if (document == "photos")
            QVERIFY(testsupport::writePhotoPdf(path, kPhotos, QSize(2400, 2400)));
        else
            QVERIFY(testsupport::writeNestedFormsPdf(path, 8, 8));
        LogCapture log;
        BusyCores busy(std::thread::hardware_concurrency(), BusyCores::Idle);
        const ConversionOutcome out = convertDocument(path, analysisPdfThread::kRenderTimeoutMs + 60000);
        QVERIFY(out.finished);
        if (document == "photos") {
            QVERIFY2(out.failures.isEmpty(), qPrintable(log.linesWith("renderer").join('\n').right(2000)));
            QCOMPARE(QDir(out.pageDir).entryList(QDir::Files).size(), kPhotos);
            QCOMPARE(QImageReader(out.pageDir + "/pic0.png").size(), QSize(1920, 1920));
            QVERIFY(!QFileInfo::exists(user() + '/' + out.workFolder));
        } else {
            QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
            const QString ended = QStringLiteral("signal %1").arg(SIGXCPU);
            QVERIFY2(log.text().contains(ended), qPrintable(log.text().right(2000)));
            QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
        }
    }

    // Deleting the worker (the tile deleted, the program quitting) in the middle of a page kills
    // the renderer: nobody waits for the page.
    void destroyedMidPageReturnsPromptly()
    {
        const QString nested = file("nested again.pdf");
        QVERIFY(testsupport::writeNestedFormsPdf(nested, 8, 8));
        auto* worker = new analysisPdfThread(nested);
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::conversionProcesses("solvek-pdf-pages").isEmpty(), 30000);
        QTest::qWait(500);
        QElapsedTimer clock;
        clock.start();
        delete worker;
        const qint64 ms = clock.elapsed();
        qInfo("worker deleted in the middle of a page: %lld ms", ms);
        QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
        const QList<qint64> left = testsupport::conversionProcesses();
        QCOMPARE(left, QList<qint64>());
        QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
    }

    void officeThroughSoffice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("mode"); // "absent": no soffice on PATH
        QTest::addColumn<QString>("failure"); // empty: pages expected
        QTest::addColumn<QString>("filter");
        const QString word97 = "--infilter=MS Word 97", word = "--infilter=MS Word 2007 XML";
        const QString ppt97 = "--infilter=MS PowerPoint 97",
                      ppt = "--infilter=Impress MS PowerPoint 2007 XML";
        QTest::newRow("pptx with a blank") << "my talk.pptx" << QByteArray("ok") << "" << ppt;
        QTest::newRow("upper-case DOCX") << "Report.DOCX" << QByteArray("ok") << "" << word;
        QTest::newRow("only an extension") << ".docx" << QByteArray("ok") << "" << word;
        QTest::newRow("doc fails") << "a.doc" << QByteArray("fail") << analysisPdfThread::wordFailedText()
                                   << word97;
        QTest::newRow("ppt fails") << "a.ppt" << QByteArray("fail") << analysisPdfThread::pptFailedText()
                                   << ppt97;
        QTest::newRow("exit 0 without PDF")
            << "a.docx" << QByteArray("nopdf") << analysisPdfThread::wordFailedText() << word;
        QTest::newRow("word absent") << "a.docx" << QByteArray("absent")
                                     << analysisPdfThread::wordMissingText() << word;
        QTest::newRow("ppt absent") << "a.pptx" << QByteArray("absent") << analysisPdfThread::pptMissingText()
                                    << ppt;
    }
    void officeThroughSoffice()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, mode);
        QFETCH(QString, failure);
        QFETCH(QString, filter);
        QVERIFY(!officeFile(name).isEmpty());
        useFake(mode, mode != "absent");
        const ConversionOutcome out = convertDocument(file(name));
        QVERIFY(out.finished);
        if (failure.isEmpty()) {
            QCOMPARE(out.failures, QStringList());
            QCOMPARE(out.percents, QList<float>{10.f} + kThreePages);
            QCOMPARE(QDir(out.pageDir).entryList(QDir::Files).size(), 3);
            // The key is made from the name as the host gave it.
            const int dot = name.lastIndexOf('.');
            QCOMPARE(out.key, "svpczsjz_" + name.left(dot) + '_' + name.mid(dot) + '_' +
                                  QString::number(QFileInfo(file(name)).size()));
        } else {
            QCOMPARE(out.failures, QStringList{failure});
            QCOMPARE(out.percents, QList<float>());
            QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
        }
        if (mode == "absent")
            return;
        // One call, on a copy of the program's own name in the document's own working folder,
        // named relative to it (where it starts), with the import filter of its extension and a
        // profile of its own.
        const QStringList calls = fakeCalls();
        QCOMPARE(calls.size(), 1);
        const QStringList args = calls.first().split('\n', Qt::SkipEmptyParts);
        const QString workDir = user() + '/' + out.workFolder;
        const QString copyName = "document" + name.mid(name.lastIndexOf('.')).toLower();
        QCOMPARE(args.mid(1),
                 (QStringList{"--headless", filter, "--convert-to", "pdf", "--outdir", ".", copyName}));
        QVERIFY(args.first().startsWith("-env:UserInstallation=file:///"));
        QVERIFY(!QDir(workDir).exists()); // the copy, the profile and the PDF do not stay
    }

    // Content that is not what its extension says never reaches LibreOffice: a flat ODF or HTML
    // file under a Word name would load as what it is, links and all.
    void officeContentMustMatchItsExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("failure");
        const QByteArray ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), zip("PK\x03\x04", 4);
        const QString word = analysisPdfThread::wordFailedText(), ppt = analysisPdfThread::pptFailedText();
        QTest::newRow("flat ODF as .doc")
            << "flat.doc" << QByteArray("<?xml version=\"1.0\"?><office:document/>") << word;
        QTest::newRow("HTML as .doc")
            << "page.doc" << QByteArray("<html><img src=\"http://x/\"></html>") << word;
        QTest::newRow("RTF as .doc") << "letter.doc" << QByteArray("{\\rtf1 hi}") << word;
        QTest::newRow("ZIP as .doc") << "zip.doc" << zip + "x" << word;
        QTest::newRow("OLE2 as .docx") << "ole.docx" << ole2 + "x" << word;
        QTest::newRow("ZIP as .ppt") << "zip.ppt" << zip + "x" << ppt;
        QTest::newRow("text as .pptx") << "deck.pptx" << QByteArray("hello") << ppt;
        QTest::newRow("other Word extension") << "macros.docm" << zip + "x" << word;
        QTest::newRow("empty .docx") << "empty.docx" << QByteArray() << word;
    }
    void officeContentMustMatchItsExtension()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, failure);
        QFile office(file(name));
        QVERIFY(office.open(QIODevice::WriteOnly));
        office.write(content);
        office.close();
        useFake("ok");
        const ConversionOutcome out = convertDocument(file(name));
        QCOMPARE(out.failures, QStringList{failure});
        QCOMPARE(out.percents, QList<float>());
        QCOMPARE(fakeCalls(), QStringList());
        QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
    }

    // Where bubblewrap cannot start the conversions go on without it, and the log says so once.
    void missingSandboxIsLoggedOnce()
    {
        QVERIFY(!officeFile("one.docx").isEmpty());
        useFake("ok");
        LogCapture log;
        for (int i = 0; i < 2; ++i) {
            const ConversionOutcome out = convertDocument(file("one.docx"));
            QCOMPARE(out.failures, QStringList());
            QCOMPARE(out.percents, QList<float>{10.f} + kThreePages);
        }
        const QStringList lines = log.linesWith("document sandbox missing");
        QCOMPARE(lines.size(), 1);
        // It says what is not contained without the sandbox.
        QVERIFY2(lines.first().contains("the host's files") &&
                     lines.first().contains("outlives the conversion"),
                 qPrintable(lines.first()));
        QVERIFY(!DocumentSandbox::available());
    }

    void officeTimeOutEndsSoffice()
    {
        QFile office(officeFile(QStringLiteral("slow.docx")));
        useFake("hang");
        analysisPdfThread::setOfficeTimeoutMs(1500);
        const ConversionOutcome out = convertDocument(office.fileName());
        QCOMPARE(out.failures, QStringList{analysisPdfThread::wordFailedText()});
        QCOMPARE(out.percents, QList<float>());
        verifyNoFakeLeft();
    }

    // Conversions at once each work in a folder of their own, of two files or of one file twice
    // (two tiles of it): neither moves or removes what the other made.
    void conversionsAtOnceBothFinish_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("two files") << "two.pptx";
        QTest::newRow("one file twice") << "one.docx";
    }
    void conversionsAtOnceBothFinish()
    {
        QFETCH(QString, second);
        useFake("slow");
        QList<float> first, other;
        QStringList failures;
        QObject receiver;
        for (const QString& name : {QStringLiteral("one.docx"), second})
            QVERIFY(!officeFile(name).isEmpty());
        analysisPdfThread a(file("one.docx")), b(file(second));
        connect(&a, &analysisPdfThread::sendpercent, &receiver, [&](float v) { first << v; });
        connect(&b, &analysisPdfThread::sendpercent, &receiver, [&](float v) { other << v; });
        for (analysisPdfThread* worker : {&a, &b})
            connect(worker, &analysisPdfThread::sendFaildInfo, &receiver,
                    [&](const QString& text) { failures << text; });
        a.start();
        b.start();
        const bool both = testsupport::waitWhileConverting(
            [&] { return (first.contains(100.f) && other.contains(100.f)) || !failures.isEmpty(); });
        QCOMPARE(failures, QStringList());
        QVERIFY(both);
        QCOMPARE(first, QList<float>{10.f} + kThreePages);
        QCOMPARE(other, QList<float>{10.f} + kThreePages);
        QCOMPARE(a.getPageDir() == b.getPageDir(), second == "one.docx");
        QVERIFY(a.workFolder() != b.workFolder());
        QCOMPARE(QDir(b.getPageDir()).entryList(QDir::Files).size(), 3);
        const QStringList calls = fakeCalls();
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls[0].section('\n', 0, 0) != calls[1].section('\n', 0, 0)); // two profiles
    }

    void destroyedMidRunReturnsPromptly()
    {
        QFile office(officeFile(QStringLiteral("stuck.pptx")));
        useFake("hang"); // with the full time-out
        auto* worker = new analysisPdfThread(office.fileName());
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(!pidsIn(m_fakeLog, QStringLiteral("child.*")).isEmpty(), 30000);
        QElapsedTimer clock;
        clock.start();
        delete worker;
        QVERIFY2(clock.elapsed() < 30000, "the destructor waited for the time-out");
        verifyNoFakeLeft();
    }

    void idleWorkerCanBeDestroyed()
    {
        // The tile may go long after a conversion ended; its thread still idles then.
        auto* worker = new analysisPdfThread(copyOf(m_threePages, QStringLiteral("idle.pdf")));
        QList<float> percents;
        QObject receiver;
        connect(worker, &analysisPdfThread::sendpercent, &receiver, [&](float v) { percents << v; });
        worker->start();
        QVERIFY(testsupport::waitWhileConverting([&] { return percents.contains(100.f); }));
        QCOMPARE(percents, kThreePages);
        QVERIFY(worker->isRunning());
        delete worker;
    }

    void fileInfoBeforeStart()
    {
        const QString source = copyOf(m_threePages, QStringLiteral("info.pdf"));
        analysisPdfThread worker(source);
        QString name = QStringLiteral("untouched");
        qint64 size = -1;
        worker.getFileInfo(name, size);
        QCOMPARE(name, QStringLiteral("info.pdf"));
        QCOMPARE(size, QFileInfo(source).size());
        analysisPdfThread missing(file(QStringLiteral("nothing.docx")));
        name = QStringLiteral("untouched");
        missing.getFileInfo(name, size);
        QCOMPARE(name, QStringLiteral("untouched"));
    }

    void clearsOrCreatesFolders()
    {
        const QString dir = m_dir.filePath(QStringLiteral("clear/a/b"));
        QVERIFY(analysisPdfThread::clearOrCreateDir(m_dir.path(), QStringLiteral("clear/a/b")));
        QVERIFY(QDir(dir).exists());
        for (const char* name : {"pic0.png", ".hidden"}) {
            QFile f(dir + '/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir().mkpath(dir + "/sub"));
        QVERIFY(analysisPdfThread::clearOrCreateDir(m_dir.path(), QStringLiteral("clear/a/b")));
        QVERIFY(!QFile::exists(dir + "/pic0.png"));
        QVERIFY(QFile::exists(dir + "/.hidden"));
        QVERIFY(QDir(dir + "/sub").exists());
        QFile blocker(m_dir.filePath(QStringLiteral("clear/file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!analysisPdfThread::clearOrCreateDir(m_dir.path(), QStringLiteral("clear/file")));
    }

    void folderThatCannotBeMadeEndsTheConversion()
    {
        const QString source = copyOf(m_threePages, QStringLiteral("blocked.pdf"));
        // A file where the page folder belongs.
        QFile blocker(
            m_dir.filePath(QStringLiteral("user/svpczsjz_blocked_.pdf_%1")).arg(QFileInfo(source).size()));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ConversionOutcome out = convertDocument(source);
        QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
        QCOMPARE(out.percents, QList<float>());
        QVERIFY(out.pageDir.isEmpty());
        QVERIFY(blocker.remove());

        // Without a signed-in user there is no per-user folder: nothing is written anywhere.
        const QString userDir = CDataCenter::getInstance()->userDocDir;
        CDataCenter::getInstance()->userDocDir.clear();
        out = convertDocument(source);
        CDataCenter::getInstance()->userDocDir = userDir;
        QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
        QVERIFY(out.pageDir.isEmpty());
        QVERIFY(!QDir(QStringLiteral("/pdf")).exists());
    }
};

QTEST_MAIN(tst_analysisPdfThread)
#include "tst_analysisPdfThread.moc"
