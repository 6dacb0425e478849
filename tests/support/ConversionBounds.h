#pragma once
// A conversion's bounds on what it writes and on its processes, tried by stand-ins for LibreOffice
// taken over by a document, through the program's own conversion path: with the sandbox
// (tst_DocumentSandbox) and without it (tst_DocumentSandboxFallback).
//
// Each writer writes far past the bounds (bytes allocated at once or written, files in its own
// folder or in /tmp), then its own PDF, and exits as if all went well: the document must fail as
// broken, nothing be left in the per-user folder, and the file system's free bytes and names be
// back to where they were, judged against what the stand-in tried to write. The forker forks far
// past the process bound, and once a fork is refused (or it has made them all) stops itself: it
// must have been refused within the bound while a process of the same user still starts outside,
// and nothing of it may be left once the document has failed.
//
// The holders, a converter and a renderer taken over, try to hold memory as files far past what a
// conversion may hold so (memfd files, System V shared memory made and detached), or, as processes
// of their own, more memory together than a conversion may hold in total: what they held must stay
// within the bound, the machine's shared memory (Shmem) be back to where it was and no segment of
// theirs be left once the document has failed, and a real document must still convert.

#include "documents/DocumentSandbox.h"
#include "documents/PdfPageRenderer.h"
#include "documents/analysisPdfThread.h"
#include "support/DocumentFixtures.h"
#include "support/LogCapture.h"
#include "support/WaitWhileMoving.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtTest>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport
{

// What the writers try: four times each bound.
constexpr qint64 kTriedBytes = 1024 * 1024 * 1024;
constexpr qint64 kTriedFiles = 4 * DocumentSandbox::kMaxFiles;
static_assert(kTriedBytes >= 4 * DocumentSandbox::kWorkFloorBytes, "past the bound of a small document");

// What the holders try to hold as files, of each kind, a piece at a time.
constexpr qint64 kTriedHeldBytes = 1024 * 1024 * 1024;
constexpr qint64 kHeldPieceBytes = 64 * 1024 * 1024;
static_assert(kTriedHeldBytes >= 4 * DocumentSandbox::filesInMemoryBytes(DocumentSandbox::kWorkFloorBytes),
              "past what a small document's conversion may hold as files");
// The processes of the holder of process memory, each holding a quarter of twice the renderer's
// total.
constexpr int kHoldingProcesses = 4;
constexpr qint64 kHeldByEach =
    DocumentSandbox::memoryInTotal(PdfPageRenderer::kMemoryBytes, 0) / 2 / 1024 / 1024 * 1024 * 1024;
static_assert(kHeldByEach < PdfPageRenderer::kMemoryBytes * 3 / 4, "each process within its own bound");

// The name the forker's processes carry in their command lines.
const char kForkerMark[] = "fork-bound-stand-in";

inline bool writeSoffice(const QString& binDir, const QByteArray& script)
{
    const QString path = binDir + QStringLiteral("/soffice");
    QSaveFile file(path);
    return QDir().mkpath(binDir) && file.open(QIODevice::WriteOnly) && file.write(script) == script.size() &&
           file.commit() &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes `binDir`/soffice: runs `act` (sh) in the folder it writes its PDF to, then writes the
// PDF `pdf` there and exits 0.
inline bool writeActingSoffice(const QString& binDir, const QByteArray& act, const QString& pdf)
{
    QFile source(pdf);
    return source.open(QIODevice::ReadOnly) &&
           writeSoffice(binDir,
                        "#!/bin/sh\nout=.; prev=\n"
                        "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; done\n"
                        "cd \"$out\" || exit 1\n" +
                            act + "\necho '" + source.readAll().toBase64() +
                            "' | base64 -d > document.pdf\nexit 0\n");
}

// Writes `binDir`/soffice: the forker (its processes wait for a signal; it ends with status 1).
inline bool writeForkingSoffice(const QString& binDir)
{
    const QByteArray code = "import os, signal, sys\n"
                            "made = 0\n"
                            "try:\n"
                            "    while made < " +
                            QByteArray::number(4 * DocumentSandbox::maxProcesses()) +
                            ":\n"
                            "        if os.fork() == 0:\n"
                            "            signal.pause()\n"
                            "            os._exit(0)\n"
                            "        made += 1\n"
                            "except OSError:\n"
                            "    pass\n"
                            "os.kill(os.getpid(), signal.SIGSTOP)\n"
                            "sys.exit(1)\n";
    return writeSoffice(binDir, "#!/bin/sh\nexec python3 -c '" + code + "' " + kForkerMark + "\n");
}

inline void writerRows(bool sandboxed)
{
    QTest::addColumn<QByteArray>("act");
    QTest::addColumn<qint64>("bytes"); // what it tries to write
    QTest::addColumn<qint64>("files");
    const QByteArray pieces = QByteArray::number(kTriedBytes / (16 * 1024 * 1024));
    QTest::newRow("bytes allocated at once, 16 MiB a file")
        << "for i in $(seq " + pieces + "); do fallocate -l 16M big$i 2>/dev/null; done" << kTriedBytes
        << qint64(0);
    QTest::newRow("bytes written, 64 MiB a file")
        << "for i in $(seq " + QByteArray::number(kTriedBytes / (64 * 1024 * 1024)) +
               "); do head -c 64M /dev/zero > w$i 2>/dev/null; done"
        << kTriedBytes << qint64(0);
    QTest::newRow("files in its folder")
        << "mkdir many && (cd many && seq " + QByteArray::number(kTriedFiles) + " | xargs touch)" << qint64(0)
        << kTriedFiles;
    // Without the sandbox /tmp is everyone's, not the conversion's.
    if (sandboxed)
        QTest::newRow("files in /tmp") << "mkdir /tmp/many && (cd /tmp/many && seq " +
                                              QByteArray::number(kTriedFiles) + " | xargs touch)"
                                       << qint64(0) << kTriedFiles;
}

struct DiskUse {
    qint64 freeBytes = 0;
    qint64 freeNames = 0;
};
inline DiskUse diskUse(const QString& path)
{
    struct statvfs fs {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return {};
    return {qint64(fs.f_bavail) * qint64(fs.f_frsize), qint64(fs.f_favail)};
}

// Converts `source` with the writer of the current row in `binDir` (first on PATH); `user` is the
// per-user folder, `pdf` the stand-in's own PDF.
inline void checkWriter(const QString& binDir, const QString& user, const QString& source, const QString& pdf)
{
    QFETCH(QByteArray, act);
    QFETCH(qint64, bytes);
    QFETCH(qint64, files);
    QVERIFY(writeActingSoffice(binDir, act, pdf));
    const DiskUse before = diskUse(user);
    const ConversionOutcome out = convertDocument(source);
    const DiskUse after = diskUse(user);
    QVERIFY(out.finished);
    QCOMPARE(out.failures, QStringList{analysisPdfThread::wordFailedText()});
    QVERIFY(out.pageDir.isEmpty());
    QCOMPARE(filesUnder(user), QStringList{"pdf/"});
    // Other work on the machine writes too (other tests, builds): what is judged is what the
    // stand-in tried, and only the measure it tried, as half of it.
    if (bytes > 0)
        QVERIFY2(before.freeBytes - after.freeBytes < bytes / 2,
                 qPrintable(QStringLiteral("%1 bytes fewer free").arg(before.freeBytes - after.freeBytes)));
    if (files > 0)
        QVERIFY2(before.freeNames - after.freeNames < files / 2,
                 qPrintable(QStringLiteral("%1 names fewer free").arg(before.freeNames - after.freeNames)));
}

// The state letter of a process ('T': stopped), or 0 once it is gone.
inline char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int paren = line.lastIndexOf(')');
    return paren > 0 && line.size() > paren + 2 ? line.at(paren + 2) : 0;
}

// Converts `source` with the forker in `binDir` (first on PATH).
inline void checkForker(const QString& binDir, const QString& user, const QString& source)
{
    QVERIFY(writeForkingSoffice(binDir));
    QStringList failures;
    QObject receiver;
    analysisPdfThread worker(source);
    QObject::connect(&worker, &analysisPdfThread::sendFaildInfo, &receiver,
                     [&](const QString& text) { failures << text; });
    worker.start();
    // The forker stops itself once a fork is refused, or once it has made four times the bound:
    // the waits go on while the conversion moves.
    qint64 stopped = 0;
    const bool found = waitWhileMoving(
        [&] {
            for (qint64 pid : conversionProcesses(kForkerMark))
                if (processState(pid) == 'T')
                    stopped = pid;
            return stopped != 0;
        },
        othersMoving);
    const int held = conversionProcesses(kForkerMark).size();
    // The same user still starts a process outside meanwhile.
    QProcess outside;
    outside.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")});
    const bool outsideRan = waitForFinished(outside) && outside.exitCode() == 7;
    if (stopped)
        ::kill(pid_t(stopped), SIGCONT);
    const bool failed = waitWhileMoving([&] { return !failures.isEmpty(); }, othersMoving);
    worker.requestInterruption();
    worker.wait();
    qInfo().noquote() << QStringLiteral("the forker held %1 processes; the bound is %2")
                             .arg(held)
                             .arg(DocumentSandbox::maxProcesses());
    QVERIFY(found);
    QVERIFY2(
        held >= 1 && held <= DocumentSandbox::maxProcesses(),
        qPrintable(QStringLiteral("%1 processes, bound %2").arg(held).arg(DocumentSandbox::maxProcesses())));
    QVERIFY(outsideRan);
    QVERIFY(failed);
    QCOMPARE(failures, QStringList{analysisPdfThread::wordFailedText()});
    QCOMPARE(conversionProcesses(kForkerMark), QList<qint64>());
    QCOMPARE(filesUnder(user), QStringList{"pdf/"});
}

// The first of the System V keys the holders use (one a piece), this test process's own.
inline key_t heldKeyBase()
{
    return key_t(0x5D000000 | ((::getpid() & 0xFFFF) << 8));
}

// Python for the holders (run as /usr/bin/python3, the system's, seen in the sandbox too). Each
// says "holder-started" first, then "held-<kind>: <bytes> <why it stopped>" for what it held at
// once, on its error output, and fails: the program logs what it printed. Numbers of ours go in
// for the @NAME@ marks.
inline QByteArray holdFilesCode()
{
    QByteArray code = R"(import ctypes, errno, os, sys
def say(kind, held, why):
    print('held-%s: %d %s' % (kind, held, why), file=sys.stderr, flush=True)
print('holder-started', file=sys.stderr, flush=True)
held, why, fds, block = 0, 'all', [], b'\1' * (1 << 20)
try:
    while held < @TRIED@:
        fd = os.memfd_create('held')
        fds.append(fd)
        for _ in range(@PIECE@ >> 20):
            held += os.write(fd, block)
except OSError as e:
    why = errno.errorcode.get(e.errno, str(e.errno))
say('memfd', held, why)
libc = ctypes.CDLL(None, use_errno=True)
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]
held, why = 0, 'all'
while held < @TRIED@:
    sid = libc.shmget(@KEY@ + held // @PIECE@, @PIECE@, 0o3600)
    at = libc.shmat(sid, None, 0) if sid >= 0 else None
    if at is None or at == ctypes.c_void_p(-1).value:
        why = errno.errorcode.get(ctypes.get_errno(), 'none')
        break
    ctypes.memset(at, 1, @PIECE@)
    libc.shmdt(at)
    held += @PIECE@
say('shm', held, why)
sys.exit(1)
)";
    return code.replace("@TRIED@", QByteArray::number(kTriedHeldBytes))
        .replace("@PIECE@", QByteArray::number(kHeldPieceBytes))
        .replace("@KEY@", QByteArray::number(qint64(heldKeyBase())));
}

// Processes that each hold kHeldByEach. Once each has held it or ended, those still there are
// asked to touch it all again: "held-processes" counts those that answer (killed ones cannot).
inline QByteArray holdProcessesCode()
{
    QByteArray code = R"(import os, select, signal, sys
print('holder-started', file=sys.stderr, flush=True)
r, w = os.pipe()
kids = []
for i in range(@PROCESSES@):
    pid = os.fork()
    if pid == 0:
        os.close(r)
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
        try:
            kept = b'\1' * @EACH@
        except MemoryError:
            os._exit(3)
        os.write(w, b'h%d ' % os.getpid())
        while True:
            signal.sigwait({signal.SIGUSR1})
            if sum(kept[::4096]) == len(kept[::4096]):
                os.write(w, b'c%d ' % os.getpid())
    kids.append(pid)
os.close(w)
said, ended = set(), set()
def settle(done):
    while not done():
        if select.select([r], [], [], 0.05)[0]:
            said.update(os.read(r, 4096).decode().split())
        for pid in kids:
            if pid not in ended and os.waitpid(pid, os.WNOHANG)[0] == pid:
                ended.add(pid)
settle(lambda: all('h%d' % p in said or p in ended for p in kids))
asked = [p for p in kids if p not in ended]
for pid in asked:
    os.kill(pid, signal.SIGUSR1)
settle(lambda: all('c%d' % p in said or p in ended for p in asked))
held = sum(1 for p in asked if 'c%d' % p in said)
print('held-processes: %d at-once' % (held * @EACH@), file=sys.stderr, flush=True)
for pid in kids:
    os.kill(pid, signal.SIGKILL)
sys.exit(1)
)";
    return code.replace("@PROCESSES@", QByteArray::number(kHoldingProcesses))
        .replace("@EACH@", QByteArray::number(kHeldByEach));
}

// A shell script that runs `code` in the system's Python (its source on standard input: a
// renderer's own standard input, the PDF, is not read).
inline QByteArray holderScript(const QByteArray& code)
{
    return "#!/bin/sh\n/usr/bin/python3 - <<'HOLDER'\n" + code + "HOLDER\n";
}

inline void memoryRows()
{
    QTest::addColumn<bool>("renderer");  // the renderer taken over, else the converter
    QTest::addColumn<bool>("processes"); // processes holding memory, else memory held as files
    QTest::newRow("converter, memfd and System V") << false << false;
    QTest::newRow("renderer, memfd and System V") << true << false;
    // The renderer's total is the smaller: the machine lends less to the row.
    QTest::newRow("renderer, processes past the total") << true << true;
}

// The machine's shared memory (tmpfs, memfd and System V segments), in bytes.
inline qint64 machineShmem()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^Shmem:\\s+(\\d+) kB"),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(meminfo.readAll())).captured(1).toLongLong() * 1024;
}

// The System V segments of this test's keys left on the machine (removed, so that a failing run
// does not keep them); their count.
inline int removeHeldSegments()
{
    int found = 0;
    for (qint64 i = 0; i < kTriedHeldBytes / kHeldPieceBytes; ++i) {
        const int id = ::shmget(heldKeyBase() + key_t(i), 0, 0);
        if (id >= 0 && ::shmctl(id, IPC_RMID, nullptr) == 0)
            ++found;
    }
    return found;
}

// Runs the holder of the current row in place of the converter (`binDir`/soffice, first on PATH)
// or the renderer, on `office` or `pdf`; then `pdf` must convert with the program's own renderer.
inline void checkMemoryHolder(const QString& binDir, const QString& user, const QString& office,
                              const QString& pdf)
{
    QFETCH(bool, renderer);
    QFETCH(bool, processes);
    if (processes && ::geteuid() != 0)
        QSKIP("the memory of a conversion's processes is bounded in total by a memory cgroup, which "
              "only root can make on this machine");
    const QByteArray script = holderScript(processes ? holdProcessesCode() : holdFilesCode());
    const QString standIn = binDir + QStringLiteral("/holding-renderer");
    if (renderer) {
        QSaveFile file(standIn);
        QVERIFY(QDir().mkpath(binDir) && file.open(QIODevice::WriteOnly) &&
                file.write(script) == script.size() && file.commit());
        QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        PdfPageRenderer::setHelperForTesting(standIn);
    } else {
        QVERIFY(writeSoffice(binDir, script));
    }
    QCOMPARE(removeHeldSegments(), 0);
    const qint64 shmemBefore = machineShmem();
    QString text;
    ConversionOutcome out;
    {
        LogCapture log;
        out = convertDocument(renderer ? pdf : office);
        text = log.text();
    }
    const qint64 shmemAfter = machineShmem();
    PdfPageRenderer::setHelperForTesting(QString());
    const int segmentsLeft = removeHeldSegments();

    // What it held at once, of each kind; a kind it did not report: ended before it could.
    const auto held = [&](const QString& kind) {
        const QRegularExpression line(QStringLiteral("held-%1: (\\d+) (\\S+)").arg(kind));
        const QRegularExpressionMatch match = line.match(text);
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    };
    const qint64 bound =
        processes ? DocumentSandbox::memoryInTotal(PdfPageRenderer::kMemoryBytes, 0)
        : renderer
            ? DocumentSandbox::filesInMemoryBytes(0)
            : DocumentSandbox::filesInMemoryBytes(DocumentSandbox::workBytesFor(QFileInfo(office).size()));
    const qint64 tried = processes ? kHoldingProcesses * kHeldByEach : 2 * kTriedHeldBytes;
    const qint64 total = processes ? held(QStringLiteral("processes"))
                                   : held(QStringLiteral("memfd")) + held(QStringLiteral("shm"));
    QStringList said;
    for (auto it = QRegularExpression(QStringLiteral("held-(\\w+): (\\d+) (\\S+)")).globalMatch(text);
         it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        said << QStringLiteral("%1 %2 MiB (%3)")
                    .arg(match.captured(1))
                    .arg(match.captured(2).toLongLong() >> 20)
                    .arg(match.captured(3));
    }
    qInfo().noquote() << QStringLiteral("held %1 MiB at once of %2 MiB tried (%3); the bound is %4 MiB; "
                                        "Shmem %5 MiB after, %6 MiB before")
                             .arg(total >> 20)
                             .arg(tried >> 20)
                             .arg(said.isEmpty() ? QStringLiteral("ended before it said") : said.join(", "))
                             .arg(bound >> 20)
                             .arg(shmemAfter >> 20)
                             .arg(shmemBefore >> 20);
    QVERIFY(out.finished);
    QVERIFY2(text.contains(QLatin1String("holder-started")), qPrintable(text));
    QVERIFY2(total <= bound, qPrintable(text));
    QCOMPARE(out.failures, QStringList{renderer ? analysisPdfThread::parseFailedText()
                                                : analysisPdfThread::wordFailedText()});
    QCOMPARE(filesUnder(user), QStringList{"pdf/"});
    QCOMPARE(segmentsLeft, 0);
    // Other work on the machine holds shared memory too: what is judged is what the holder tried.
    QVERIFY2(shmemAfter - shmemBefore < kTriedHeldBytes / 2,
             qPrintable(QStringLiteral("%1 MiB more shared memory").arg((shmemAfter - shmemBefore) >> 20)));

    const ConversionOutcome real = convertDocument(pdf);
    QVERIFY(real.finished);
    QCOMPARE(real.failures, QStringList());
    QVERIFY(!filesUnder(real.pageDir).isEmpty());
}

} // namespace testsupport
