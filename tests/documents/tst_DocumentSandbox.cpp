// test-label: unit
// test-timeout: 900
// The document sandbox from inside, and what the program takes back out of it. A stand-in for a
// converter taken over by a hostile document runs through the program's own conversion path and
// sandbox, and links are planted in its folder (in place of the PDF, of the pages folder, inside
// its folder, in place of its profile and temporary folder) to the host's PDF and folder, or a FIFO
// fed the host's PDF in place of its own PDF: the document must fail as broken or convert only what
// the converter made, and the host's folder must stay as it was. Code inside cannot make a link or
// a FIFO (the filter refuses both), so the test plants them from outside while the stand-in waits:
// what the program takes back is checked as before. Code inside
// the sandbox must not hold more than a small stated amount of memory in files, nor make a user
// namespace of its own; what a conversion writes, the memory it holds (as files, and in total where a
// memory cgroup can be made), its processes, their CPU time together and what they hold in the kernel
// (keys, socket and pipe buffers) stay within their bounds, through io_uring too, a call of no list
// fails with an error, and every process of it runs at the lowest priority, in this process's
// session, with no way back. A
// renderer taken over gets nothing of the host's file but its bytes, and no descriptor the program
// was started with reaches a converter or a renderer.
#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"
#include "documents/PdfPageRenderer.h"
#include "documents/analysisPdfThread.h"

#include "support/BusyCores.h"
#include "support/ConversionBounds.h"
#include "support/DocumentFixtures.h"
#include "support/LogCapture.h"
#include "support/Unprivileged.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/keyctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// The test binary started again with this, a folder, "converter" or "renderer", "sandbox" or
// "no-sandbox" and a descriptor it inherited: one conversion there, through a stand-in that lists
// the descriptors it was started with; prints those, or exits with a status above 0.
const char kDescriptorsSeen[] = "--descriptors-seen";

// A stand-in converter or renderer that lists, on its error output, every descriptor it was
// started with and whether it is closed on exec ("<fd>:flags:\t<octal>", O_CLOEXEC or 0), and
// fails. Asked of each descriptor itself: /proc's folders of processes are out of its reach.
const char kListsDescriptors[] =
    "#!/usr/bin/python3\n"
    "import fcntl, os, sys\n"
    "for fd in range(1024):\n"
    "    try:\n"
    "        closed = fcntl.fcntl(fd, fcntl.F_GETFD) & fcntl.FD_CLOEXEC\n"
    "    except OSError:\n"
    "        continue\n"
    "    print('%d:flags:\\t%o' % (fd, os.O_CLOEXEC if closed else 0), file=sys.stderr)\n"
    "sys.exit(1)\n";

// A renderer taken over by the document: what it can do to the file it is handed on its standard
// input. It says on its error output what it saw and did, and fails.
const char kRendererTakenOver[] =
    "#!/bin/sh\n"
    "echo \"seen-name: $(readlink /proc/self/fd/0)\" >&2\n"
    "if chmod 0666 /proc/self/fd/0 2>/dev/null; then echo 'seen-mode: changed' >&2; "
    "else echo 'seen-mode: refused' >&2; fi\n"
    "if /usr/bin/printf 'taken over' 2>/dev/null 1<>/proc/self/fd/0; then echo 'seen-write: written' >&2; "
    "else echo 'seen-write: refused' >&2; fi\n"
    "if truncate -s 0 /proc/self/fd/0 2>/dev/null; then echo 'seen-truncate: done' >&2; "
    "else echo 'seen-truncate: refused' >&2; fi\n"
    "exit 1\n";

const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a stand-in said after `label` ("seen-name: ...") in the log.
QString seen(const LogCapture& log, const QString& label)
{
    const QRegularExpression line(QRegularExpression::escape(label) + QStringLiteral(": ([^\n]*)"));
    return line.match(log.text()).captured(1);
}

mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The child of onlyStandardDescriptorsCrossIn.
int descriptorsSeen(const QString& root, const QString& program, const QString& sandbox, int inherited)
{
    // What the test hands down: open, and not close-on-exec.
    const int flags = ::fcntl(inherited, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC))
        return 3;
    testsupport::installDocumentStore(root);
    if (sandbox == QLatin1String("no-sandbox"))
        DocumentSandbox::setProgramForTesting(root + QStringLiteral("/no-bwrap"));
    else if (!DocumentSandbox::available())
        return 4;
    const QString bin = root + QStringLiteral("/bin");
    if (!QDir().mkpath(bin) || !writeFile(bin + QStringLiteral("/soffice"), kListsDescriptors, kExecutable) ||
        !writeFile(bin + QStringLiteral("/renderer"), kListsDescriptors, kExecutable))
        return 5;
    QString source;
    if (program == QLatin1String("converter")) {
        qputenv("PATH", bin.toLocal8Bit() + ':' + qgetenv("PATH"));
        source = root + QStringLiteral("/plan.docx");
        if (!writeFile(source, QByteArray("PK\x03\x04", 4) + "a Word file"))
            return 5;
    } else {
        PdfPageRenderer::setHelperForTesting(bin + QStringLiteral("/renderer"));
        source = root + QStringLiteral("/plan.pdf");
        if (!testsupport::writePdf(source, {{QSizeF(842, 595)}}))
            return 5;
    }
    LogCapture log;
    if (!testsupport::convertDocument(source).finished)
        return 6;
    // Descriptors without close-on-exec: those it was started with.
    QStringList started;
    const QRegularExpression line(QStringLiteral("\\b(\\d+):flags:\\s*([0-7]+)"));
    for (auto it = line.globalMatch(log.text()); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if ((match.captured(2).toUInt(nullptr, 8) & O_CLOEXEC) == 0)
            started << match.captured(1);
    }
    if (started.isEmpty())
        return 7;
    std::printf("%s\n", qPrintable(started.join(QLatin1Char(' '))));
    return 0;
}

// Plants links and FIFOs from outside in the work folder of a stand-in converter that waits for
// them: once it says ".ready" there (seen through its /proc/PID/root), each of `plants` is made
// ("link NAME TARGET", "fifo NAME"), then ".planted". A FIFO is fed `fed` (a reader of the test's
// own holds it open meanwhile, so the bytes wait in it), and its writing end is closed once
// something has read them all: a FIFO taken for a file gives it whole, and one left alone holds them
// until the conversion has ended. `privateInside` is put in the sandbox's /tmp/private.pdf, for a
// link to lead to.
class Planter
{
public:
    Planter(const QStringList& plants, const QByteArray& fed, const QByteArray& privateInside)
        : m_plants(plants), m_fed(fed), m_private(privateInside), m_thread([this] { run(); })
    {
    }
    ~Planter()
    {
        stop();
        if (m_fifo >= 0)
            ::close(m_fifo);
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    bool planted() const { return m_planted.load(); }
    bool fedWhole() const { return m_fedWhole.load(); }
    // Once the thread has ended: what failed, if anything did.
    QString failure() const { return m_failure; }

private:
    void run()
    {
        while (!m_stop.load()) {
            for (qint64 pid : testsupport::conversionProcesses("soffice")) {
                const QString root = QStringLiteral("/proc/%1/root").arg(pid);
                if (QFileInfo::exists(root + QStringLiteral("/work/.ready"))) {
                    plant(root);
                    feed();
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void plant(const QString& root)
    {
        if (!writeFile(root + QStringLiteral("/tmp/private.pdf"), m_private)) {
            m_failure = QStringLiteral("no copy in its /tmp");
            return;
        }
        for (const QString& plant : qAsConst(m_plants)) {
            const QStringList words = plant.split(QLatin1Char(' '));
            const QByteArray path = QFile::encodeName(root + QStringLiteral("/work/") + words.value(1));
            m_failure = plant + QStringLiteral(": ");
            if (words.value(0) == QLatin1String("link")) {
                if (::symlink(QFile::encodeName(words.value(2)).constData(), path.constData()) != 0) {
                    m_failure += QString::fromLocal8Bit(std::strerror(errno));
                    return;
                }
            } else if (::mkfifo(path.constData(), 0600) != 0) {
                m_failure += QString::fromLocal8Bit(std::strerror(errno));
                return;
            } else {
                // The test's reader keeps the FIFO open while the bytes go in, then lets it go.
                const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                m_fifo = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                const bool written = m_fifo >= 0 && ::write(m_fifo, m_fed.constData(), size_t(m_fed.size())) ==
                                                        m_fed.size();
                if (reader >= 0)
                    ::close(reader);
                if (!written) {
                    m_failure += QStringLiteral("not fed");
                    return;
                }
                m_fedWhole.store(true);
            }
        }
        m_failure.clear();
        m_planted.store(writeFile(root + QStringLiteral("/work/.planted"), QByteArray()));
    }
    void feed()
    {
        while (m_fifo >= 0 && !m_stop.load()) {
            int left = 0;
            if (::ioctl(m_fifo, FIONREAD, &left) == 0 && left == 0) {
                ::close(m_fifo);
                m_fifo = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    const QStringList m_plants;
    const QByteArray m_fed;
    const QByteArray m_private;
    int m_fifo = -1;
    QString m_failure;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_planted{false};
    std::atomic<bool> m_fedWhole{false};
    std::thread m_thread;
};

} // namespace

class tst_DocumentSandbox : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_path;
    QString m_ownPdfBase64; // a one-page landscape PDF the stand-in writes as its own output

    QString outside() const { return m_dir.filePath(QStringLiteral("outside")); }
    QString user() const { return m_dir.filePath(QStringLiteral("user")); }
    QString bin() const { return m_dir.filePath(QStringLiteral("bin")); }

    // The stand-in: LibreOffice's name on PATH, a shell script run in the sandbox. `plant` runs
    // in the folder it is told to write its PDF to.
    bool writeConverter(const QString& plant)
    {
        const QByteArray script =
            "#!/bin/sh\n"
            "out=.; prev=\n"
            "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; done\n"
            "cd \"$out\" || exit 1\n"
            "own_pdf() { echo '" +
            m_ownPdfBase64.toLatin1() +
            "' | base64 -d > \"$1\"; }\n"
            "outside='" +
            outside().toUtf8() + "'\n" + plant.toUtf8() + "\nexit 0\n";
        return writeFile(bin() + QStringLiteral("/soffice"), script,
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The Word file the stand-ins are handed: its content is all they look at.
    QString wordFile()
    {
        const QString source = m_dir.filePath(QStringLiteral("in/report.docx"));
        return writeFile(source, QByteArray("PK\x03\x04", 4) + "a Word file") ? source : QString();
    }

    // Runs a shell script in the sandbox with `workFolder` as its work folder; its output.
    QByteArray runInside(const QString& script, const QString& workFolder)
    {
        DocumentSandbox sandbox;
        sandbox.setWorkFolder(workFolder);
        // LibreOffice's calls: the shell's tools write and remove files.
        sandbox.setCalls(ConversionFilter::Program::Office);
        BoundedProcess process(BoundedProcess::Limits{});
        process.setProcessChannelMode(QProcess::MergedChannels);
        sandbox.prepare(process, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        process.start();
        if (!process.waitForFinished(60000))
            return "did not finish";
        return process.readAll();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!DocumentSandbox::available())
            QFAIL("bubblewrap does not start here (scripts/install-deps installs it)");
        testsupport::installDocumentStore(m_dir.path());
        QVERIFY(QDir().mkpath(bin()));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("in"))));
        const QString own = m_dir.filePath(QStringLiteral("own.pdf"));
        QVERIFY(testsupport::writePdf(own, {{QSizeF(842, 595)}}));
        m_ownPdfBase64 = QString::fromLatin1(readFile(own).toBase64());
        m_path = qgetenv("PATH");
        qputenv("PATH", bin().toUtf8() + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void cleanup()
    {
        PdfPageRenderer::setHelperForTesting(QString());
        DocumentSandbox::setProgramForTesting(QString());
    }

    // The check that bubblewrap works is the program's own, not a conversion: every core busy
    // twice over with ordinary work does not make it take the sandbox for missing.
    void sandboxFoundOnABusyMachine()
    {
        BusyCores busy(2 * std::thread::hardware_concurrency());
        DocumentSandbox::setProgramForTesting(QString());
        QVERIFY(DocumentSandbox::available());
    }

    // The host's folder: a private PDF of three portrait pages, a file and a folder.
    void init()
    {
        QVERIFY(QDir(outside()).removeRecursively() && QDir().mkpath(outside() + QStringLiteral("/inner")));
        QVERIFY(testsupport::writePdf(outside() + QStringLiteral("/private.pdf"),
                                      {{QSizeF(595, 842)}, {QSizeF(595, 842)}, {QSizeF(595, 842)}}));
        QVERIFY(writeFile(outside() + QStringLiteral("/notes.txt"), "the host's notes"));
        QVERIFY(writeFile(outside() + QStringLiteral("/inner/keep.txt"), "kept"));
        QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs)); // the last test's
        QVERIFY(QDir(user()).removeRecursively() && QDir().mkpath(user()));
    }

    // A link to the host's PDF leads, inside, to a copy of it in the sandbox's /tmp (the host's own
    // is not there): a converter's file taken for what it leads to would give its three pages.
    void plantedLinksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("act");         // what the stand-in does itself first
        QTest::addColumn<QStringList>("plants");  // what the test plants from outside then
        QTest::addColumn<bool>("converts");       // with the stand-in's own one landscape page
        const QString host = QStringLiteral("/tmp/private.pdf");
        const QString outside = this->outside();
        QTest::newRow("the PDF a link to the host's") << QString() << QStringList{"link document.pdf " + host} << false;
        QTest::newRow("the PDF a link, the pages folder a link")
            << QStringLiteral("rm -rf pages") << QStringList{"link document.pdf " + host, "link pages " + outside}
            << false;
        QTest::newRow("the PDF a FIFO fed the host's PDF") << QString() << QStringList{"fifo document.pdf"} << false;
        QTest::newRow("the PDF a folder") << QStringLiteral("mkdir document.pdf") << QStringList() << false;
        QTest::newRow("its own PDF, the pages folder a link with a page in it")
            << QStringLiteral("own_pdf document.pdf; rm -rf pages")
            << QStringList{"link pages " + outside, "link pic0.png " + outside + "/notes.txt"} << true;
        // Its profile and the copy of the document hold files the program wrote, bound read-only
        // inside: they cannot be taken away, so no link takes their place.
        QTest::newRow("its own PDF, links in place of its temporary folder and deep in its folder")
            << QStringLiteral("own_pdf document.pdf; rm -rf tmp; mkdir a a/b a/b/c")
            << QStringList{"link tmp " + outside + "/inner", "link a/b/c/deep " + outside} << true;
    }
    void plantedLinksAreNotFollowed()
    {
        QFETCH(QString, act);
        QFETCH(QStringList, plants);
        QFETCH(bool, converts);
        // It waits until the test has planted what the row plants.
        QVERIFY(writeConverter(act + QStringLiteral("\n: > .ready\nwhile [ ! -e .planted ]; do sleep 0.05; done\n"
                                                    "rm -f .ready .planted")));
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        const QStringList outsideBefore = testsupport::filesUnder(outside());
        const QByteArray privateBefore = readFile(outside() + QStringLiteral("/private.pdf"));

        testsupport::ConversionOutcome out;
        bool planted = false;
        bool fed = false;
        QString failure;
        {
            Planter planter(plants, privateBefore, privateBefore);
            out = testsupport::convertDocument(source);
            planter.stop();
            planted = planter.planted();
            fed = planter.fedWhole();
            failure = planter.failure();
        }
        QVERIFY(out.finished);
        QVERIFY2(planted, qPrintable(QStringLiteral("nothing planted (%1)").arg(failure)));
        if (plants.join(QLatin1Char(' ')).contains(QLatin1String("fifo")))
            QVERIFY2(fed, "the FIFO did not take the host's PDF");
        if (converts) {
            QCOMPARE(out.failures, QStringList());
            // One landscape page, the stand-in's own: never the host's three portrait pages.
            QCOMPARE(testsupport::filesUnder(out.pageDir), QStringList{"pic0.png"});
            QVERIFY(!QFileInfo(out.pageDir).isSymLink());
            QCOMPARE(QImageReader(out.pageDir + QStringLiteral("/pic0.png")).size().width(), 1920);
            QCOMPARE(testsupport::filesUnder(user()),
                     (QStringList{"pdf/", QFileInfo(out.pageDir).fileName() + "/",
                                  QFileInfo(out.pageDir).fileName() + "/pic0.png"}));
        } else {
            QCOMPARE(out.failures, QStringList{analysisPdfThread::wordFailedText()});
            QVERIFY(out.pageDir.isEmpty());
            QCOMPARE(testsupport::filesUnder(user()), QStringList{"pdf/"});
        }
        QCOMPARE(testsupport::filesUnder(outside()), outsideBefore);
        QCOMPARE(readFile(outside() + QStringLiteral("/private.pdf")), privateBefore);
    }

    void writesPastTheBoundsAreRefused_data() { testsupport::writerRows(true); }
    void writesPastTheBoundsAreRefused()
    {
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        testsupport::checkWriter(bin(), user(), source, m_dir.filePath(QStringLiteral("own.pdf")));
    }

    void forksPastTheBoundAreRefused()
    {
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        testsupport::checkForker(bin(), user(), source);
    }

    void memoryPastTheBoundIsRefused_data() { testsupport::memoryRows(); }
    void memoryPastTheBoundIsRefused()
    {
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        testsupport::checkMemoryHolder(bin(), user(), source, m_dir.filePath(QStringLiteral("own.pdf")));
    }

    void priorityIsTheLowest_data() { testsupport::priorityRows(); }
    void priorityIsTheLowest()
    {
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        testsupport::checkPriority(bin(), source, m_dir.filePath(QStringLiteral("own.pdf")), true);
    }

    void cpuTimeIsTheDocuments_data() { testsupport::cpuRows(); }
    void cpuTimeIsTheDocuments()
    {
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        testsupport::checkSpinner(bin(), user(), source, m_dir.filePath(QStringLiteral("own.pdf")));
    }

    void selfQueuedConversionEndsInItsTime_data() { testsupport::selfQueuedRows(); }
    void selfQueuedConversionEndsInItsTime()
    {
        testsupport::checkSelfQueued(bin(), user(), m_dir.filePath(QStringLiteral("own.pdf")));
    }

    void kernelHoldingsAreRefused_data() { testsupport::kernelRows(); }
    void kernelHoldingsAreRefused()
    {
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        testsupport::checkKernelHolder(bin(), user(), source, m_dir.filePath(QStringLiteral("own.pdf")));
    }

    // Inside the sandbox too a converter or a renderer taken over reaches nothing of the program
    // that runs it (its memory, its limits, a signal to it or to every process), writes no file
    // outside (its /tmp is its own) and reads none of the host's keys; as root and as an ordinary
    // user.
    void programIsOutOfReach_data() { testsupport::reachRows(); }
    void programIsOutOfReach()
    {
        QFETCH(bool, nobody);
        if (nobody)
            RERUN_AS_NOBODY_WHEN_ROOT();
        else if (!testsupport::runsAsRoot())
            QSKIP("a row of root's");
        const QString source = wordFile();
        QVERIFY(!source.isEmpty());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("outside"))));
        testsupport::checkReach(bin(), source, m_dir.filePath(QStringLiteral("own.pdf")),
                                m_dir.filePath(QStringLiteral("outside")), testsupport::Reach::Sandbox);
    }

    // A renderer taken over by the document gets the document's bytes and nothing of the host's
    // file: whatever it does to its standard input (a change of mode, a write and a truncation
    // through /proc) leaves the host's read-only PDF as it was, and the name it reads there is no
    // path of the host's. The program's own renderer still renders the same file.
    void rendererGetsNothingOfTheHostsFile_data()
    {
        QTest::addColumn<bool>("sandboxed");
        QTest::newRow("in the sandbox") << true;
        QTest::newRow("without it") << false;
    }
    void rendererGetsNothingOfTheHostsFile()
    {
        QFETCH(bool, sandboxed);
        if (!sandboxed)
            DocumentSandbox::setProgramForTesting(m_dir.filePath(QStringLiteral("no-bwrap")));
        const QString host = m_dir.filePath(QStringLiteral("in/Q3 board minutes.pdf"));
        QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(host);
        QVERIFY(testsupport::writePdf(host, {{QSizeF(595, 842)}, {QSizeF(595, 842)}}));
        QVERIFY(QFile::setPermissions(host, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray bytes = readFile(host);
        QVERIFY(!bytes.isEmpty());
        const QString renderer = bin() + QStringLiteral("/renderer");
        QVERIFY(writeFile(renderer, kRendererTakenOver, kExecutable));

        PdfPageRenderer::setHelperForTesting(renderer);
        {
            LogCapture log;
            const testsupport::ConversionOutcome out = testsupport::convertDocument(host);
            QVERIFY(out.finished);
            QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
            const QString name = seen(log, QStringLiteral("seen-name"));
            QVERIFY2(!name.isEmpty(), qPrintable(log.text()));
            QVERIFY2(!name.contains(QStringLiteral("Q3 board minutes")) && !name.contains(m_dir.path()),
                     qPrintable(name));
            QCOMPARE(seen(log, QStringLiteral("seen-write")), QStringLiteral("refused"));
            QCOMPARE(seen(log, QStringLiteral("seen-truncate")), QStringLiteral("refused"));
        }
        QCOMPARE(modeOf(host), mode_t(0444));
        QCOMPARE(readFile(host), bytes);

        PdfPageRenderer::setHelperForTesting(QString());
        const testsupport::ConversionOutcome out = testsupport::convertDocument(host);
        QVERIFY(out.finished);
        QCOMPARE(out.failures, QStringList());
        QCOMPARE(testsupport::filesUnder(out.pageDir), (QStringList{"pic0.png", "pic1.png"}));
        QCOMPARE(QImageReader(out.pageDir + QStringLiteral("/pic0.png")).size().height(), 1440);
        QCOMPARE(readFile(host), bytes);
    }

    // Only standard input, output and error cross into the converter and the renderer, in the
    // sandbox and without it: a descriptor the program was started with and that is not
    // close-on-exec (a launcher's, a shell's "exec 7<$HOME") does not.
    void onlyStandardDescriptorsCrossIn_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("sandbox");
        for (const char* program : {"converter", "renderer"})
            for (const char* sandbox : {"sandbox", "no-sandbox"})
                QTest::addRow("%s, %s", program, sandbox)
                    << QString::fromLatin1(program) << QString::fromLatin1(sandbox);
    }
    void onlyStandardDescriptorsCrossIn()
    {
        QFETCH(QString, program);
        QFETCH(QString, sandbox);
        const QString root = m_dir.filePath(QStringLiteral("descriptors"));
        QVERIFY(QDir(root).removeRecursively() && QDir().mkpath(root));
        // The host's folder, open without close-on-exec: the child program starts with it.
        const int inherited = ::open(QFile::encodeName(outside()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(inherited > 2);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kDescriptorsSeen), root, program, sandbox, QString::number(inherited)});
        const bool started = child.waitForStarted();
        ::close(inherited);
        QVERIFY(started);
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), QStringLiteral("0 1 2"));
    }

    // The user's keys, the host's, are listed in /proc/keys and /proc/key-users to whoever has the
    // user's id: inside the sandbox both are empty, while the host's session keyring holds a key.
    void procShowsNoKeys()
    {
        const QByteArray name = "solvek-proc-" + QByteArray::number(QCoreApplication::applicationPid());
        const long key = ::syscall(SYS_add_key, "user", name.constData(), "secret", size_t(6), KEY_SPEC_SESSION_KEYRING);
        QVERIFY2(key >= 0, std::strerror(errno));
        QFile hostKeys(QStringLiteral("/proc/keys"));
        const bool listed = hostKeys.open(QIODevice::ReadOnly) && hostKeys.readAll().contains(name);
        // Empty, or not to be read at all (where the kernel has Landlock).
        const QByteArray inside = runInside(QStringLiteral("for f in /proc/keys /proc/key-users; do "
                                                           "echo \"$f $(cat $f 2>/dev/null | wc -c)\"; done"),
                                            QString());
        ::syscall(SYS_keyctl, KEYCTL_UNLINK, key, KEY_SPEC_SESSION_KEYRING);
        QVERIFY2(listed, "the host's /proc/keys does not list the key");
        // Compared as text: a failure shows all it read.
        QCOMPARE(QString::fromUtf8(inside).trimmed(), QStringLiteral("/proc/keys 0\n/proc/key-users 0"));
    }

    // Besides /tmp and /dev/shm, in memory and sized, nothing in the sandbox but its work folder
    // can be written, and no user namespace can be made inside.
    void memoryInFilesIsBounded()
    {
        const QString work = m_dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        const qint64 mib = 1024 * 1024;
        const QString script =
            QStringLiteral(
                "try() { if (head -c $2 /dev/zero > \"$1\") 2>/dev/null; then echo \"$1 written\"; "
                "else echo \"$1 refused\"; fi; rm -f \"$1\" 2>/dev/null; }\n"
                "try /filler %1; try /etc/filler %1; try /var/filler %1; try /dev/filler %1; "
                "try /usr/filler %1\n"
                "try /tmp/filler %2; try /dev/shm/filler %3; try /tmp/small %1; try /dev/shm/small %1\n"
                "try %4/filler %1\n"
                "if unshare -U -r true 2>/dev/null; then echo 'user namespace made'; "
                "else echo 'no user namespace'; fi\n")
                .arg(mib)
                .arg(DocumentSandbox::kTmpBytes + mib)
                .arg(DocumentSandbox::kShmBytes + mib)
                .arg(QLatin1String(DocumentSandbox::kWorkInside));
        const QByteArray output = runInside(script, work);
        QCOMPARE(QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"/filler refused", "/etc/filler refused", "/var/filler refused",
                              "/dev/filler refused", "/usr/filler refused", "/tmp/filler refused",
                              "/dev/shm/filler refused", "/tmp/small written", "/dev/shm/small written",
                              "/work/filler written", "no user namespace"}));
        QCOMPARE(testsupport::filesUnder(work), QStringList());
    }
};

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], kDescriptorsSeen) == 0)
        return descriptorsSeen(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]),
                               QString::fromLatin1(argv[4]), std::atoi(argv[5]));
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_DocumentSandbox test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DocumentSandbox.moc"
