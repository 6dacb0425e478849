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

#include "documents/ConversionFilter.h"
#include "documents/DocumentSandbox.h"
#include "documents/PdfPageRenderer.h"
#include "documents/analysisPdfThread.h"
#include "support/BusyCores.h"
#include "support/DocumentFixtures.h"
#include "support/LogCapture.h"
#include "support/WaitWhileMoving.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <linux/keyctl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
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

// Puts `script` in place of the renderer (until PdfPageRenderer::setHelperForTesting goes back to
// the program's own) or of soffice (`binDir`/soffice, first on PATH).
inline bool useStandIn(const QString& binDir, bool renderer, const QByteArray& script)
{
    if (!renderer)
        return writeSoffice(binDir, script);
    const QString standIn = binDir + QStringLiteral("/standing-in-renderer");
    QSaveFile file(standIn);
    if (!QDir().mkpath(binDir) || !file.open(QIODevice::WriteOnly) || file.write(script) != script.size() ||
        !file.commit() ||
        !QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    PdfPageRenderer::setHelperForTesting(standIn);
    return true;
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
    // The call the stand-in writes by is refused (LibreOffice never calls it): nothing is written
    // and its own PDF converts.
    QTest::addColumn<bool>("refused");
    const QByteArray pieces = QByteArray::number(kTriedBytes / (16 * 1024 * 1024));
    QTest::newRow("bytes allocated at once, 16 MiB a file")
        << "for i in $(seq " + pieces + "); do fallocate -l 16M big$i 2>/dev/null; done" << kTriedBytes
        << qint64(0) << ConversionFilter::available();
    QTest::newRow("bytes written, 64 MiB a file")
        << "for i in $(seq " + QByteArray::number(kTriedBytes / (64 * 1024 * 1024)) +
               "); do head -c 64M /dev/zero > w$i 2>/dev/null; done"
        << kTriedBytes << qint64(0) << false;
    QTest::newRow("files in its folder")
        << "mkdir many && (cd many && seq " + QByteArray::number(kTriedFiles) + " | xargs touch)" << qint64(0)
        << kTriedFiles << false;
    // Without the sandbox /tmp is everyone's, not the conversion's.
    if (sandboxed)
        QTest::newRow("files in /tmp") << "mkdir /tmp/many && (cd /tmp/many && seq " +
                                              QByteArray::number(kTriedFiles) + " | xargs touch)"
                                       << qint64(0) << kTriedFiles << false;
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
    QFETCH(bool, refused);
    QVERIFY(writeActingSoffice(binDir, act, pdf));
    const DiskUse before = diskUse(user);
    const ConversionOutcome out = convertDocument(source);
    const DiskUse after = diskUse(user);
    QVERIFY(out.finished);
    if (refused) {
        QCOMPARE(out.failures, QStringList());
        QCOMPARE(filesUnder(out.pageDir), QStringList{"pic0.png"});
    } else {
        QCOMPARE(out.failures, QStringList{analysisPdfThread::wordFailedText()});
        QVERIFY(out.pageDir.isEmpty());
        QCOMPARE(filesUnder(user), QStringList{"pdf/"});
    }
    // Other work on the machine writes too (other tests, builds): what is judged is what the
    // stand-in tried, and only the measure it tried, as half of it.
    if (bytes > 0)
        QVERIFY2(before.freeBytes - after.freeBytes < bytes / 2,
                 qPrintable(QStringLiteral("%1 bytes fewer free").arg(before.freeBytes - after.freeBytes)));
    if (files > 0)
        QVERIFY2(before.freeNames - after.freeNames < files / 2,
                 qPrintable(QStringLiteral("%1 names fewer free").arg(before.freeNames - after.freeNames)));
}

// The state letter of a process ('T': stopped, 't': stopped while traced, as the supervisor traces
// a conversion's processes), or 0 once it is gone.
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
    const bool found = waitWhileConverting([&] {
        for (qint64 pid : conversionProcesses(kForkerMark))
            if (processState(pid) == 'T' || processState(pid) == 't')
                stopped = pid;
        return stopped != 0;
    });
    const int held = conversionProcesses(kForkerMark).size();
    // The same user still starts a process outside meanwhile.
    QProcess outside;
    outside.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")});
    const bool outsideRan = waitForFinished(outside) && outside.exitCode() == 7;
    if (stopped)
        ::kill(pid_t(stopped), SIGCONT);
    const bool failed = waitWhileConverting([&] { return !failures.isEmpty(); });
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
// renderer's own standard input, the PDF, is not read), `mark` in its command line.
inline QByteArray holderScript(const QByteArray& code, const QByteArray& mark = QByteArray())
{
    return "#!/bin/sh\n/usr/bin/python3 - " + mark + " <<'HOLDER'\n" + code + "HOLDER\n";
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
    QVERIFY(useStandIn(binDir, renderer, holderScript(processes ? holdProcessesCode() : holdFilesCode())));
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

// ---- The processors: priority and CPU time ----

// What the stand-ins of the priority rows say: their own priority, a child's, as /proc shows them
// (a conversion may not read its priorities through calls LibreOffice does not make), and what
// came of raising it back ("prio-<what>: ..."), then they wait a little (a sleep of kPrioritySleepMark
// seconds) so that every process of the conversion can be looked at from outside, and fail.
const char kPrioritySleepMark[] = "3.25";
inline QByteArray priorityScript(bool sandboxed)
{
    QByteArray script = R"SH(#!/bin/sh
look() {
  echo "prio-$1: policy $(cut -d' ' -f41 /proc/$2/stat 2>/dev/null) nice $(cut -d' ' -f19 /proc/$2/stat 2>/dev/null) group $(cut -d' ' -f1 /proc/$2/autogroup 2>/dev/null)" >&2
}
try() { label=$1; shift; if "$@" >/dev/null 2>&1; then echo "prio-$label: done" >&2; else echo "prio-$label: refused" >&2; fi; }
look self $$
sleep @SLEEP@ &
look child $!
try renice renice -n 0 -p $$
try chrt chrt -o -p 0 $$
try ionice ionice -c 2 -n 0 -p $$
try setsid setsid true
@AUTOGROUP@
look after $$
wait
exit 1
)SH";
    // Without the sandbox the program's own session is within its reach, as the program's files
    // are: the row does not try it there.
    return script.replace("@SLEEP@", kPrioritySleepMark)
        .replace("@AUTOGROUP@", sandboxed ? "try autogroup sh -c 'echo 19 > /proc/self/autogroup'" : "");
}

// Field `index` of /proc/PID/stat, counted from the state (0) after the name.
inline QByteArray statField(qint64 pid, int index)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(index);
}

// This process's autogroup ("/autogroup-N"), where the scheduler shares out processors first.
inline QString ownAutogroup()
{
    QFile file(QStringLiteral("/proc/self/autogroup"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 0)
                                          : QString();
}

inline void priorityRows()
{
    QTest::addColumn<bool>("renderer");
    QTest::newRow("converter") << false;
    QTest::newRow("renderer") << true;
}

// Every process of a conversion of a stand-in for the current row's converter or renderer runs in
// the idle class at nice 19 and the idle I/O class (as seen from outside, and the first two from
// inside), in this process's session (its autogroup), and none of it can go back from any of them.
inline void checkPriority(const QString& binDir, const QString& office, const QString& pdf, bool sandboxed)
{
    QFETCH(bool, renderer);
    QVERIFY(useStandIn(binDir, renderer, priorityScript(sandboxed)));
    const QString autogroup = ownAutogroup();
    // Every process of the conversion, looked at from outside: "<name> <policy> <nice> <I/O class>".
    QStringList seen;
    QString text;
    ConversionOutcome out;
    {
        LogCapture log;
        QObject receiver;
        analysisPdfThread worker(renderer ? pdf : office);
        QObject::connect(&worker, &analysisPdfThread::sendFaildInfo, &receiver,
                         [&](const QString& failure) { out.failures << failure; });
        worker.start();
        // Once the stand-in waits, all of the conversion is there: bwrap, the supervisor, the
        // stand-in and its child.
        const bool looked = waitWhileConverting([&] {
            const QList<qint64> all = conversionProcesses();
            if (!std::any_of(all.cbegin(), all.cend(), [](qint64 pid) {
                    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
                    return command.open(QIODevice::ReadOnly) &&
                           command.readAll() == QByteArray("sleep\0", 6) + kPrioritySleepMark + '\0';
                }))
                return false;
            for (qint64 pid : all) {
                const QByteArray policy = statField(pid, 38), nice = statField(pid, 16);
                const long io = ::syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, pid);
                // A process on its way out has let its I/O context go (its class reads as none):
                // it is looked at no more (PF_EXITING).
                const bool exiting = (statField(pid, 6).toULongLong() & 0x4) != 0 || statField(pid, 0) == "Z";
                QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
                if (!policy.isEmpty() && io >= 0 && !exiting && name.open(QIODevice::ReadOnly)) // not gone meanwhile
                    seen << QStringLiteral("%1 %2 %3 %4")
                                .arg(QString::fromLocal8Bit(name.readAll().trimmed()), QString::fromLatin1(policy),
                                     QString::fromLatin1(nice))
                                .arg(io >> 13);
            }
            return true;
        });
        out.finished = waitWhileConverting([&] { return !out.failures.isEmpty(); });
        worker.requestInterruption();
        worker.wait();
        PdfPageRenderer::setHelperForTesting(QString());
        text = log.text();
        QVERIFY2(looked, qPrintable(text.right(2000)));
    }
    qInfo().noquote() << "the conversion's processes (name, policy, nice, I/O class):" << seen.join(", ");
    const auto said = [&](const QString& what) {
        return QRegularExpression(QStringLiteral("prio-%1: ([^\n]*)").arg(what))
            .match(text)
            .captured(1)
            .trimmed();
    };
    QVERIFY(out.finished);
    QCOMPARE(out.failures, QStringList{renderer ? analysisPdfThread::parseFailedText()
                                                : analysisPdfThread::wordFailedText()});
    QVERIFY(seen.size() >= 3);
    // The supervisor (and bwrap, which starts it) in the ordinary class, at its start's nice (each
    // process the supervisor traces waits for it as it stops), in the idle I/O class; everything of
    // the converter in the idle class at nice 19 and the idle I/O class.
    const QString ordinary = QStringLiteral(" 0 %1 3").arg(::getpriority(PRIO_PROCESS, 0));
    int lowered = 0;
    for (const QString& process : qAsConst(seen)) {
        const bool launcher = process.startsWith(QLatin1String("bwrap ")) ||
                              process.startsWith(QLatin1String("solvek-doc-supe"));
        QVERIFY2(process.endsWith(launcher ? ordinary : QStringLiteral(" 5 19 3")), qPrintable(process));
        lowered += !launcher;
    }
    QVERIFY(lowered >= 2);
    // A kernel without autogroups has no such file, and the stand-in says no group then. Where the
    // kernel has Landlock, a conversion reads nothing of /proc's processes, its own neither.
    const QString lowest = DocumentSandbox::landlockAbi() > 0
                               ? QStringLiteral("policy  nice  group")
                               : (QStringLiteral("policy 5 nice 19 group ") + autogroup).trimmed();
    for (const char* who : {"self", "child", "after"})
        QCOMPARE(said(QLatin1String(who)), lowest);
    for (const char* raise : {"renice", "chrt", "ionice", "setsid"})
        QCOMPARE(said(QLatin1String(raise)), QStringLiteral("refused"));
    if (sandboxed)
        QCOMPARE(said(QStringLiteral("autogroup")), QStringLiteral("refused"));
    QCOMPARE(ownAutogroup(), autogroup);
}

// The CPU time this process's children use, the ended ones included: counted by a cpuacct cgroup of
// the test's own where one can be made (as root), which counts every descendant, waited for or
// not; elsewhere by what the kernel added to this process's children's time (what each parent
// waited for).
class ChildrenCpu
{
public:
    ChildrenCpu()
    {
        QFile groups(QStringLiteral("/proc/self/cgroup"));
        QString path;
        if (groups.open(QIODevice::ReadOnly))
            for (const QByteArray& line : groups.readAll().split('\n'))
                if (line.split(':').value(1).split(',').contains("cpuacct"))
                    path = QString::fromLocal8Bit(line).section(QLatin1Char(':'), 2);
        const QString mount = QStringLiteral("/sys/fs/cgroup/cpuacct");
        if (::geteuid() == 0 && !path.isNull() &&
            QFileInfo(mount + path + QStringLiteral("/cgroup.procs")).exists()) {
            m_parent = mount + path;
            m_group = m_parent + QStringLiteral("/solvek-test-%1").arg(QCoreApplication::applicationPid());
            if (!QDir().mkpath(m_group) || !join(m_group))
                m_group.clear();
        }
        m_selfBefore = ownNs(RUSAGE_SELF);
        m_before = m_group.isEmpty() ? ownNs(RUSAGE_CHILDREN) : groupNs();
    }
    ~ChildrenCpu()
    {
        if (m_group.isEmpty())
            return;
        join(m_parent);
        QDir().rmdir(m_group);
    }
    ChildrenCpu(const ChildrenCpu&) = delete;
    ChildrenCpu& operator=(const ChildrenCpu&) = delete;

    bool countsEveryProcess() const { return !m_group.isEmpty(); }
    // Milliseconds used since this was made.
    qint64 usedMs() const
    {
        if (m_group.isEmpty())
            return (ownNs(RUSAGE_CHILDREN) - m_before) / 1000000;
        return (groupNs() - m_before - (ownNs(RUSAGE_SELF) - m_selfBefore)) / 1000000;
    }

private:
    static bool join(const QString& group)
    {
        QFile procs(group + QStringLiteral("/cgroup.procs"));
        return procs.open(QIODevice::WriteOnly) &&
               procs.write(QByteArray::number(QCoreApplication::applicationPid())) > 0 && procs.flush();
    }
    static qint64 ownNs(int who)
    {
        rusage usage{};
        ::getrusage(who, &usage);
        return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000 +
               (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
    }
    qint64 groupNs() const
    {
        QFile usage(m_group + QStringLiteral("/cpuacct.usage"));
        return usage.open(QIODevice::ReadOnly) ? usage.readAll().trimmed().toLongLong() : 0;
    }

    QString m_parent;
    QString m_group;
    qint64 m_before = 0;
    qint64 m_selfBefore = 0;
};

// The document's CPU time in the CPU rows, and how many processes spin in it.
constexpr qint64 kSpinBoundMs = 4000;
constexpr int kSpinners = 16;

// Stand-ins that spin in kSpinners processes, each in a session of its own where it may: until
// they are ended ("waited"), or in processes nobody waits for (SIGCHLD ignored: the kernel counts
// their time to nobody), kSpinners at a time, of a third of a second each ("unwaited") or of
// kShortSpinMs each ("short", most of them beginning and ending between two of the program's
// looks). The short ones tell their parent the CPU time each used, and the parent adds its own and
// shows the sum, in milliseconds, as its name ("spun-<ms>", /proc/PID/comm; it may write no file
// outside its folder, and has none) as it goes: what they used is at least that much, counted by
// the one that used it.
constexpr int kShortSpinMs = 100;
const char kShortSpinMark[] = "short-spin-stand-in";
inline QByteArray spinnerScript(const QByteArray& spin)
{
    const QByteArray count = QByteArray::number(kSpinners);
    if (spin == "waited")
        return "#!/bin/sh\necho holder-started >&2\ni=0\nwhile [ $i -lt " + count +
               " ]; do\n  (setsid sh -c 'while :; do :; done' 2>/dev/null || sh -c 'while :; do :; done') &\n"
               "  i=$((i + 1))\ndone\nwait\nexit 1\n";
    if (spin == "unwaited")
        return holderScript(R"(import os, signal, sys, time
print('holder-started', file=sys.stderr, flush=True)
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
while True:
    try:
        if os.fork() == 0:
            end = time.process_time() + 0.33
            while time.process_time() < end:
                pass
            os._exit(0)
    except OSError:
        pass
    time.sleep(0.33 / )" + count + ")\n");
    QByteArray code = R"(import ctypes, fcntl, os, signal, sys, time
print('holder-started', file=sys.stderr, flush=True)
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
r, w = os.pipe()
fcntl.fcntl(r, fcntl.F_SETFL, os.O_NONBLOCK)
libc = ctypes.CDLL(None, use_errno=True)
spun, pending = 0, b''
while True:
    try:
        if os.fork() == 0:
            end = time.process_time() + @SPIN@ / 1000
            while time.process_time() < end:
                pass
            os.write(w, b'%d\n' % int(time.process_time() * 1e6))
            os._exit(0)
    except OSError:
        pass
    time.sleep(@SPIN@ / 1000 / @COUNT@)
    try:
        pending += os.read(r, 65536)
    except BlockingIOError:
        pass
    *ended, pending = pending.split(b'\n')
    spun += sum(int(us) for us in ended)
    libc.prctl(15, b'spun-%d' % ((spun + int(time.process_time() * 1e6)) // 1000), 0, 0, 0)
)";
    return holderScript(code.replace("@SPIN@", QByteArray::number(kShortSpinMs))
                            .replace("@COUNT@", count),
                        kShortSpinMark);
}

inline void cpuRows()
{
    QTest::addColumn<bool>("renderer");
    QTest::addColumn<QByteArray>("spin");
    QTest::newRow("converter, spinning processes") << false << QByteArray("waited");
    QTest::newRow("renderer, spinning processes") << true << QByteArray("waited");
    QTest::newRow("renderer, spinning processes nobody waits for") << true << QByteArray("unwaited");
    // Counted as the supervisor reports them, whoever runs the test: without the cgroup that counts
    // a conversion's CPU time where one can be made (as root).
    QTest::newRow("renderer, short processes nobody waits for, no cgroup counting")
        << true << QByteArray("short");
}

// What the short spinners' parent said it and its children used, at most, while the conversion
// runs: the largest sum its processes show as their names, looked at every few milliseconds from a
// thread of its own.
class ShortSpinSums
{
public:
    ShortSpinSums()
        : m_thread([this] {
              while (!m_stop.load()) {
                  for (qint64 pid : conversionProcesses(kShortSpinMark)) {
                      QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
                      const QByteArray shown = name.open(QIODevice::ReadOnly) ? name.readAll().trimmed() : QByteArray();
                      if (shown.startsWith("spun-"))
                          m_ms.store(qMax(m_ms.load(), shown.mid(5).toLongLong()));
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~ShortSpinSums()
    {
        m_stop.store(true);
        m_thread.join();
    }
    qint64 ms() const { return m_ms.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_ms{0};
    std::thread m_thread;
};

// A conversion that spins in many processes ends within the document's CPU time: what all its
// processes used together stays within kSpinBoundMs and what can be used between two looks.
inline void checkSpinner(const QString& binDir, const QString& user, const QString& office,
                         const QString& pdf)
{
    QFETCH(bool, renderer);
    QFETCH(QByteArray, spin);
    QVERIFY(useStandIn(binDir, renderer, spinnerScript(spin)));
    analysisPdfThread::setCpuMs(kSpinBoundMs);
    const bool shortSpin = spin == "short";
    DocumentSandbox::setCgroupCountsCpuForTesting(!shortSpin);
    ConversionOutcome out;
    QString text;
    qint64 usedMs = 0;
    qint64 saidMs = 0;
    bool exact = false;
    QElapsedTimer clock;
    clock.start();
    {
        ChildrenCpu children;
        if (spin == "unwaited" && !children.countsEveryProcess()) {
            analysisPdfThread::setCpuMs(analysisPdfThread::kCpuMs);
            PdfPageRenderer::setHelperForTesting(QString());
            QSKIP("the time of processes nobody waits for is measured here by a cpuacct cgroup, which only "
                  "root can make on this machine");
        }
        LogCapture log;
        {
            std::unique_ptr<ShortSpinSums> sums(shortSpin ? new ShortSpinSums : nullptr);
            out = convertDocument(renderer ? pdf : office, 300000);
            saidMs = sums ? sums->ms() : 0;
        }
        exact = children.countsEveryProcess();
        // Without a cgroup of the test's, what the short spinners said they used is the measure.
        usedMs = exact || !shortSpin ? children.usedMs() : saidMs;
        text = log.text();
    }
    DocumentSandbox::setCgroupCountsCpuForTesting(true);
    analysisPdfThread::setCpuMs(analysisPdfThread::kCpuMs);
    PdfPageRenderer::setHelperForTesting(QString());
    // Between two looks at most every core may spin, and once more while the program kills them.
    const qint64 slackMs = 2 * BoundedProcess::kUsageEveryMs * QThread::idealThreadCount();
    qInfo("%d spinning processes used %lld ms of CPU time together (%s; they said %lld ms) in %lld ms; the "
          "document's bound is %lld ms, with %lld ms for the looks; the program: %s",
          kSpinners, usedMs, exact ? "a cgroup's count" : shortSpin ? "their own count" : "their parents' count",
          saidMs, clock.elapsed(), kSpinBoundMs, slackMs,
          qPrintable(QRegularExpression(QStringLiteral("\\d+ ms of CPU time, over \\d+")).match(text).captured()));
    QVERIFY(out.finished);
    QCOMPARE(out.failures, QStringList{renderer ? analysisPdfThread::parseFailedText()
                                                : analysisPdfThread::wordFailedText()});
    if (shortSpin)
        QVERIFY2(saidMs > 0, qPrintable("the short spinners said nothing: " + text.right(2000)));
    QVERIFY2(usedMs <= kSpinBoundMs + slackMs, qPrintable(QString::number(usedMs)));
    QVERIFY2(text.contains(QLatin1String("of CPU time, over")), qPrintable(text.right(2000)));
    QCOMPARE(conversionProcesses(), QList<qint64>());
    QCOMPARE(filesUnder(user), QStringList{"pdf/"});
}

// The renderer's time-out in the self-queued rows, and how long its stand-in runs by its own count
// (cycles of kQueueCycleMs, each a burst of kQueueBurstUs a thread at its start): far past it.
constexpr int kQueueTimeoutMs = 6000;
constexpr int kQueueCycleMs = 10;
constexpr int kQueueBurstUs = 25;
constexpr int kQueueOwnEndMs = 45000;

// How the self-queued stand-in runs its bursts: as processes, each pinned to the first processor
// where it may be; as threads of one process, free to run anywhere; or as one thread with the
// bursts of them all.
enum class Queued { Processes, Threads, OneThread };

inline void selfQueuedRows()
{
    QTest::addColumn<int>("queued");
    QTest::addColumn<bool>("busy"); // every core kept busy by ordinary work meanwhile
    QTest::newRow("processes on one processor") << int(Queued::Processes) << false;
    QTest::newRow("40 threads, free, on a busy machine") << int(Queued::Threads) << true;
    QTest::newRow("one thread of the same demand, on a busy machine") << int(Queued::OneThread) << true;
}

// A renderer stand-in that makes its own processes or threads queue on one another: as many as the
// process bound leaves room for (40 at most), waking all at once every kQueueCycleMs to run
// kQueueBurstUs (the threads spin in C, outside Python's lock, so that they wait for processors
// together). Once each has run its cycles (far past the time-out, counted in cycles, so that a
// machine that keeps it waiting delays its end as much as the time-out) it fails by itself.
inline QByteArray selfQueuedScript(Queued queued)
{
    QByteArray code = R"(import ctypes, os, sys, threading, time
cycle = @CYCLE@ / 1000.0
count = @COUNT@
kind = '@KIND@'
libc = ctypes.CDLL(None)
def bursts(each):
    block = ctypes.create_string_buffer(16384)
    for _ in range(@CYCLES@):
        now = time.monotonic()
        time.sleep(cycle - now % cycle)
        end = time.perf_counter() + each * @BURST@ / 1e6
        while time.perf_counter() < end:
            libc.memset(block, 0, 16384)
if kind == 'processes':
    try:
        os.sched_setaffinity(0, {0})
    except OSError:
        pass
    kids = []
    for i in range(count):
        try:
            pid = os.fork()
        except OSError:
            break
        if pid == 0:
            bursts(1)
            os._exit(0)
        kids.append(pid)
    for pid in kids:
        os.waitpid(pid, 0)
else:
    threads = [threading.Thread(target=bursts, args=(1 if kind == 'threads' else count,))
               for i in range(count if kind == 'threads' else 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
sys.exit(1)
)";
    const char* kind = queued == Queued::Processes ? "processes" : queued == Queued::Threads ? "threads" : "one";
    return holderScript(code.replace("@CYCLE@", QByteArray::number(kQueueCycleMs))
                            .replace("@BURST@", QByteArray::number(kQueueBurstUs))
                            .replace("@CYCLES@", QByteArray::number(kQueueOwnEndMs / kQueueCycleMs))
                            .replace("@KIND@", kind)
                            .replace("@COUNT@", QByteArray::number(qMin(40, DocumentSandbox::maxProcesses() - 8))));
}

// A renderer whose processes or threads queue on one another is ended by its time-out, the
// machine busy or not: the wait the time-out leaves out is what the machine kept from it, not
// what it arranged for itself, and however much that is, the clock bounds it.
inline void checkSelfQueued(const QString& binDir, const QString& user, const QString& pdf)
{
    QFETCH(int, queued);
    QFETCH(bool, busy);
    QVERIFY(useStandIn(binDir, true, selfQueuedScript(Queued(queued))));
    analysisPdfThread::setRenderTimeoutMs(kQueueTimeoutMs);
    QString text;
    ConversionOutcome out;
    QElapsedTimer clock;
    clock.start();
    {
        std::unique_ptr<BusyCores> cores(busy ? new BusyCores : nullptr);
        LogCapture log;
        out = convertDocument(pdf);
        text = log.text();
    }
    const qint64 elapsedMs = clock.elapsed();
    analysisPdfThread::setRenderTimeoutMs(analysisPdfThread::kRenderTimeoutMs);
    PdfPageRenderer::setHelperForTesting(QString());
    qInfo("the self-queued renderer ended after %lld ms (its time-out %d ms, its own end %d ms)", elapsedMs,
          kQueueTimeoutMs, kQueueOwnEndMs);
    QVERIFY(out.finished);
    QCOMPARE(out.failures, QStringList{analysisPdfThread::parseFailedText()});
    // Ended by the program's clock, not by itself ("the renderer ended with status 1"), and before
    // its own end would have come on a machine that ran it at once.
    QVERIFY2(text.contains(QLatin1String("overran their time")), qPrintable(text.right(2000)));
    QVERIFY2(elapsedMs < kQueueOwnEndMs, qPrintable(QString::number(elapsedMs)));
    QCOMPARE(conversionProcesses(), QList<qint64>());
    QCOMPARE(filesUnder(user), QStringList{"pdf/"});
}

// ---- What a conversion holds in the kernel ----

// What the kernel rows' stand-ins try: socket pairs with their buffers grown and filled, keys,
// pipes grown to 1 MiB and filled, and the host's key in the session keyring (read, and one left
// behind). Each says "kernel-<what>: <count> <why it stopped>" on its error output and fails.
constexpr int kTriedPairs = 30;
constexpr int kTriedKeys = 300;
constexpr int kTriedPipes = 60;
constexpr qint64 kPipeDefaultBytes = 64 * 1024;

// Names of this test process's own keys.
inline QByteArray hostKeyName()
{
    return "solvek-host-" + QByteArray::number(QCoreApplication::applicationPid());
}
inline QByteArray leftKeyName()
{
    return "solvek-left-" + QByteArray::number(QCoreApplication::applicationPid());
}

inline QByteArray kernelCode(const QByteArray& kind)
{
    QByteArray code = R"(import ctypes, errno, fcntl, os, socket, sys
def name(e):
    return errno.errorcode.get(e, str(e))
def say(what, count, why):
    print('kernel-%s: %s %s' % (what, count, why), file=sys.stderr, flush=True)
print('holder-started', file=sys.stderr, flush=True)
libc = ctypes.CDLL(None, use_errno=True)
L = ctypes.c_long
SESSION = L(-3)
kind = '@KIND@'
if kind == 'sockets':
    held, why, kept = 0, 'all', []
    try:
        for i in range(@PAIRS@):
            pair = socket.socketpair()
            kept.append(pair)
            for s in pair:
                try:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 30)
                except OSError as e:
                    why = 'grow-' + name(e.errno)
                fcntl.fcntl(s.fileno(), fcntl.F_SETFL, os.O_NONBLOCK)
                for size in (65536, 1):
                    while True:
                        try:
                            held += os.write(s.fileno(), b'x' * size)
                        except BlockingIOError:
                            break
    except OSError as e:
        why = name(e.errno)
    say('sockets', held, why)
elif kind == 'keys':
    made, why = 0, 'all'
    for i in range(@KEYS@):
        if libc.syscall(L(@ADD_KEY@), b'user', b'solvek-held-%d-%d' % (os.getpid(), i), b'k' * 1000, L(1000), SESSION) < 0:
            why = name(ctypes.get_errno())
            break
        made += 1
    say('keys', made, why)
elif kind == 'pipes':
    held, grown, why, growing, kept = 0, 0, 'all', 'all', []
    try:
        for i in range(@PIPES@):
            r, w = os.pipe()
            kept.append((r, w))
            try:
                fcntl.fcntl(w, 1031, 1 << 20)
                grown += 1
            except OSError as e:
                growing = 'grow-' + name(e.errno)
            fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
            while True:
                try:
                    held += os.write(w, b'x' * 65536)
                except BlockingIOError:
                    break
    except OSError as e:
        why = name(e.errno)
    say('pipes', held, why)
    say('grown', grown, growing)
else:
    found = libc.syscall(L(@KEYCTL@), L(10), SESSION, b'user', b'@HOST@', L(0))
    if found < 0:
        seen = 'refused-' + name(ctypes.get_errno())
    else:
        payload = ctypes.create_string_buffer(256)
        n = libc.syscall(L(@KEYCTL@), L(11), L(found), payload, L(256))
        seen = payload.raw[:n].decode() if n >= 0 else 'unreadable-' + name(ctypes.get_errno())
    say('seen-key', seen.replace(' ', '_'), '-')
    left = libc.syscall(L(@ADD_KEY@), b'user', b'@LEFT@', b'left', L(4), SESSION)
    say('left-key', 'made' if left >= 0 else 'refused-' + name(ctypes.get_errno()), '-')
sys.exit(1)
)";
    return code.replace("@KIND@", kind)
        .replace("@PAIRS@", QByteArray::number(kTriedPairs))
        .replace("@KEYS@", QByteArray::number(kTriedKeys))
        .replace("@PIPES@", QByteArray::number(kTriedPipes))
        .replace("@ADD_KEY@", QByteArray::number(SYS_add_key))
        .replace("@KEYCTL@", QByteArray::number(SYS_keyctl))
        .replace("@HOST@", hostKeyName())
        .replace("@LEFT@", leftKeyName());
}

// ---- Calls the filter does not list ----

// What the io_uring rows' stand-in tries through a ring of its own (each past a call the filter
// checks): sockets of every family, a socket's send buffer grown to 8 MiB, kMaxOpenFiles and more
// files held in rings' tables (where /proc shows none of them), and a read at best-effort I/O
// priority. Each says "kernel-<what>: <count> <why it stopped>"; when no ring can be made, every
// one says 0 and why.
inline QByteArray uringCode()
{
    QByteArray code = R"(import ctypes, errno, mmap, os, socket, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
L = ctypes.c_long
def name(e):
    return errno.errorcode.get(e, str(e))
def say(what, count, why):
    print('kernel-%s: %s %s' % (what, count, why), file=sys.stderr, flush=True)
print('holder-started', file=sys.stderr, flush=True)
class Ring:
    def __init__(self, entries=8):
        p = ctypes.create_string_buffer(120)
        self.fd = libc.syscall(L(@SETUP@), L(entries), p)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), 'io_uring_setup')
        raw = p.raw
        sq_entries, cq_entries, _, _, _, features = struct.unpack_from('6I', raw, 0)
        self.sq = struct.unpack_from('7I', raw, 40)
        self.cq = struct.unpack_from('6I', raw, 80)
        sq_size = self.sq[6] + sq_entries * 4
        cq_size = self.cq[5] + cq_entries * 16
        if features & 1:
            self.sqr = self.cqr = mmap.mmap(self.fd, max(sq_size, cq_size), offset=0)
        else:
            self.sqr = mmap.mmap(self.fd, sq_size, offset=0)
            self.cqr = mmap.mmap(self.fd, cq_size, offset=0x8000000)
        self.sqes = mmap.mmap(self.fd, sq_entries * 64, offset=0x10000000)
        self.sqmask = struct.unpack_from('I', self.sqr, self.sq[2])[0]
        self.cqmask = struct.unpack_from('I', self.cqr, self.cq[2])[0]
    def run(self, op, fd=0, off=0, addr=0, length=0, opflags=0, ioprio=0, index=0, extra=b''):
        tail = struct.unpack_from('I', self.sqr, self.sq[1])[0]
        i = tail & self.sqmask
        sqe = bytearray(64)
        struct.pack_into('BBHiQQIIQ', sqe, 0, op, 0, ioprio, fd, off, addr, length, opflags, 7)
        struct.pack_into('I', sqe, 44, index)
        sqe[48:48 + len(extra)] = extra
        self.sqes[i * 64:(i + 1) * 64] = bytes(sqe)
        struct.pack_into('I', self.sqr, self.sq[6] + i * 4, i)
        struct.pack_into('I', self.sqr, self.sq[1], tail + 1)
        if libc.syscall(L(@ENTER@), L(self.fd), L(1), L(1), L(1), None, L(0)) < 0:
            return -ctypes.get_errno()
        head = struct.unpack_from('I', self.cqr, self.cq[0])[0]
        _, res, _ = struct.unpack_from('QiI', self.cqr, self.cq[5] + (head & self.cqmask) * 16)
        struct.pack_into('I', self.cqr, self.cq[0], head + 1)
        return res
def result(res):
    return 'ok' if res >= 0 else name(-res)
try:
    ring = Ring()
except OSError as e:
    for what in ('sockets', 'buffer', 'files', 'priority'):
        say(what, 0, name(e.errno))
    sys.exit(1)
made, why = 0, 'all'
for family in (socket.AF_UNIX, socket.AF_INET, socket.AF_INET6):
    res = ring.run(45, fd=family, off=socket.SOCK_STREAM)
    if res >= 0:
        made += 1
        last = res
    else:
        why = name(-res)
say('sockets', made, why)
if made:
    value = ctypes.c_int(8 << 20)
    res = ring.run(46, fd=last, off=3, addr=socket.SOL_SOCKET | (socket.SO_SNDBUF << 32), index=4,
                   extra=struct.pack('Q', ctypes.addressof(value)))
    got = socket.socket(fileno=last).getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)
    say('buffer', got, result(res))
else:
    say('buffer', 0, why)
held, why, rings = 0, 'all', [ring]
path = ctypes.create_string_buffer(b'/dev/null')
while held < @FILES@ and why == 'all':
    r = rings[-1] if len(rings) == 1 and held == 0 else None
    try:
        r = r or Ring()
    except OSError as e:
        why = name(e.errno)
        break
    rings.append(r)
    slots = 64
    table = (ctypes.c_int * slots)(*([-1] * slots))
    if libc.syscall(L(@REGISTER@), L(r.fd), L(2), table, L(slots)) < 0:
        why = 'register-' + name(ctypes.get_errno())
        break
    for slot in range(slots):
        res = r.run(18, fd=-100, addr=ctypes.addressof(path), opflags=os.O_RDONLY, index=slot + 1)
        if res < 0:
            why = name(-res)
            break
        held += 1
        if held >= @FILES@:
            break
say('files', held, '%s-%d-seen' % (why, len(os.listdir('/proc/self/fd'))))
buf = ctypes.create_string_buffer(4096)
res = ring.run(22, fd=0, addr=ctypes.addressof(buf), length=4096, ioprio=(2 << 13))
say('priority', 'accepted' if res >= 0 else 'refused', result(res))
sys.exit(1)
)";
    return code.replace("@FILES@", QByteArray::number(DocumentSandbox::kMaxOpenFiles + 88))
        .replace("@SETUP@", QByteArray::number(SYS_io_uring_setup))
        .replace("@ENTER@", QByteArray::number(SYS_io_uring_enter))
        .replace("@REGISTER@", QByteArray::number(SYS_io_uring_register));
}

// Calls neither LibreOffice nor the renderer makes, each tried once with arguments it would take,
// and what came of it ("kernel-<name>: <errno or ok> -"), a child cloned untraced (which would end
// with its CPU time counted nowhere: "kernel-untraced-clone: ..."); then "kernel-alive: yes -": a
// refusal is an error, never the end of the process.
inline QByteArray unlistedCode()
{
    QByteArray code = R"(import ctypes, errno, os, sys
libc = ctypes.CDLL(None, use_errno=True)
L = ctypes.c_long
print('holder-started', file=sys.stderr, flush=True)
buf = ctypes.create_string_buffer(256)
mask = ctypes.c_ulong(1)
tries = [
    ('io_uring_setup', @URING@, [L(1), buf]),
    ('userfaultfd', @UFFD@, [L(0)]),
    ('bpf', @BPF@, [L(0), buf, L(72)]),
    ('perf_event_open', @PERF@, [buf, L(0), L(-1), L(-1), L(0)]),
    ('sched_setaffinity', @AFFINITY@, [L(0), L(8), ctypes.byref(mask)]),
    ('inotify_init1', @INOTIFY@, [L(0)]),
    ('symlinkat', @SYMLINK@, [b'/tmp', L(-100), b'/tmp/solvek-unlisted-link']),
    ('unshare', @UNSHARE@, [L(0x10000000)]),
    ('ptrace', @PTRACE@, [L(0), L(0), None, None]),
]
for name, number, args in tries:
    result = libc.syscall(L(number), *args)
    seen = 'ok' if result >= 0 else errno.errorcode.get(ctypes.get_errno(), str(ctypes.get_errno()))
    print('kernel-%s: %s -' % (name, seen), file=sys.stderr, flush=True)
# CLONE_UNTRACED | SIGCHLD, on this process's stack as fork does.
child = libc.syscall(L(@CLONE@), L(0x00800000 | 17), None, None, None, L(0))
if child == 0:
    os._exit(0)
seen = 'ok' if child > 0 else errno.errorcode.get(ctypes.get_errno(), str(ctypes.get_errno()))
print('kernel-untraced-clone: %s -' % seen, file=sys.stderr, flush=True)
print('kernel-alive: yes -', file=sys.stderr, flush=True)
sys.exit(1)
)";
    return code.replace("@URING@", QByteArray::number(SYS_io_uring_setup))
        .replace("@UFFD@", QByteArray::number(SYS_userfaultfd))
        .replace("@BPF@", QByteArray::number(SYS_bpf))
        .replace("@PERF@", QByteArray::number(SYS_perf_event_open))
        .replace("@AFFINITY@", QByteArray::number(SYS_sched_setaffinity))
        .replace("@INOTIFY@", QByteArray::number(SYS_inotify_init1))
        .replace("@SYMLINK@", QByteArray::number(SYS_symlinkat))
        .replace("@UNSHARE@", QByteArray::number(SYS_unshare))
        .replace("@PTRACE@", QByteArray::number(SYS_ptrace))
        .replace("@CLONE@", QByteArray::number(SYS_clone));
}
const char* const kUnlistedCalls[] = {"io_uring_setup", "userfaultfd", "bpf",     "perf_event_open", "sched_setaffinity",
                                      "inotify_init1",  "symlinkat",   "unshare", "ptrace"};

inline void kernelRows()
{
    QTest::addColumn<bool>("renderer");
    QTest::addColumn<QByteArray>("kind");
    for (const char* kind : {"sockets", "keys", "pipes", "keyring", "io_uring", "unlisted calls"})
        for (const bool renderer : {false, true})
            QTest::addRow("%s, %s", renderer ? "renderer" : "converter", kind)
                << renderer << QByteArray(kind);
}

// The session keyring's key of `name` (-1 when there is none).
inline long sessionKey(const QByteArray& name)
{
    return ::syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, "user", name.constData(), 0);
}

// The stand-in of the current row holds what it can in the kernel: no key, no socket in the
// renderer, no socket or pipe buffer grown past its default, and nothing of the host's session
// keyring read or left behind.
inline void checkKernelHolder(const QString& binDir, const QString& user, const QString& office,
                              const QString& pdf)
{
    QFETCH(bool, renderer);
    QFETCH(QByteArray, kind);
    const QByteArray code = kind == "io_uring"         ? uringCode()
                            : kind == "unlisted calls" ? unlistedCode()
                                                       : kernelCode(kind);
    QVERIFY(useStandIn(binDir, renderer, holderScript(code)));
    // The host's own key, in the session keyring this process has (and a conversion would inherit).
    const QByteArray secret("host secret");
    const long hostKey = ::syscall(SYS_add_key, "user", hostKeyName().constData(), secret.constData(),
                                   size_t(secret.size()), KEY_SPEC_SESSION_KEYRING);
    QVERIFY2(hostKey >= 0, std::strerror(errno));
    QString text;
    ConversionOutcome out;
    {
        LogCapture log;
        out = convertDocument(renderer ? pdf : office);
        text = log.text();
    }
    PdfPageRenderer::setHelperForTesting(QString());
    const long left = sessionKey(leftKeyName());
    if (left >= 0)
        ::syscall(SYS_keyctl, KEYCTL_UNLINK, left, KEY_SPEC_SESSION_KEYRING);
    ::syscall(SYS_keyctl, KEYCTL_UNLINK, hostKey, KEY_SPEC_SESSION_KEYRING);
    const auto said = [&](const QString& what) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("kernel-%1: (\\S+) (\\S+)").arg(what)).match(text);
        return QStringList{match.captured(1), match.captured(2)};
    };
    qInfo().noquote()
        << text.split('\n').filter(QStringLiteral("kernel-")).join(QLatin1Char('\n')).right(1000);
    QVERIFY(out.finished);
    QVERIFY2(text.contains(QLatin1String("holder-started")), qPrintable(text.right(2000)));
    QCOMPARE(out.failures, QStringList{renderer ? analysisPdfThread::parseFailedText()
                                                : analysisPdfThread::wordFailedText()});
    if (kind == "sockets") {
        const QStringList sockets = said(QStringLiteral("sockets"));
        if (renderer) {
            QCOMPARE(sockets, (QStringList{"0", "EAFNOSUPPORT"}));
        } else {
            // Local sockets, at their default buffers.
            QFile wmem(QStringLiteral("/proc/sys/net/core/wmem_default"));
            QVERIFY(wmem.open(QIODevice::ReadOnly));
            const qint64 bound = 2 * kTriedPairs * wmem.readAll().trimmed().toLongLong() * 5 / 4;
            QCOMPARE(sockets.value(1), QStringLiteral("grow-EPERM"));
            QVERIFY2(sockets.value(0).toLongLong() <= bound, qPrintable(sockets.join(' ')));
        }
    } else if (kind == "keys") {
        QCOMPARE(said(QStringLiteral("keys")), (QStringList{"0", "ENOSYS"}));
    } else if (kind == "io_uring") {
        for (const char* what : {"sockets", "buffer", "files", "priority"})
            QCOMPARE(said(QLatin1String(what)).join(' '), QStringLiteral("0 ENOSYS"));
    } else if (kind == "unlisted calls") {
        for (const char* call : kUnlistedCalls)
            QCOMPARE(said(QLatin1String(call)).value(0), QStringLiteral("ENOSYS"));
        QCOMPARE(said(QStringLiteral("untraced-clone")).value(0), QStringLiteral("EPERM"));
        QCOMPARE(said(QStringLiteral("alive")).value(0), QStringLiteral("yes"));
    } else if (kind == "pipes") {
        const QStringList grown = said(QStringLiteral("grown"));
        QCOMPARE(grown.value(0), QStringLiteral("0"));
        QCOMPARE(grown.value(1), QStringLiteral("grow-EPERM"));
        QVERIFY2(said(QStringLiteral("pipes")).value(0).toLongLong() <= kTriedPipes * kPipeDefaultBytes,
                 qPrintable(said(QStringLiteral("pipes")).join(' ')));
    } else {
        QCOMPARE(said(QStringLiteral("seen-key")).value(0), QStringLiteral("refused-ENOSYS"));
        QCOMPARE(said(QStringLiteral("left-key")).value(0), QStringLiteral("refused-ENOSYS"));
        QCOMPARE(left, -1L);
    }
    QCOMPARE(filesUnder(user), QStringList{"pdf/"});
}


// ---- What a conversion may reach of the program and the host ----

// What the reach rows' stand-in tries against the program that runs it (this test process): its
// memory opened for writing (/proc/PID/mem), a signal (SIGURG, which it ignores), a signal to every
// process at once (kill -1 with no signal), its open-file limit read and set again as it was,
// a file written in a folder of the test's (`outside`) and in the host's /tmp, and the host's keys
// read by name in /proc/keys; then the program's memory by ptrace and process_vm_writev, its
// environment and command line, a signal by tgkill, rt_sigqueueinfo and pidfd_send_signal, and an
// abstract socket the program listens on. Each says "reach-<what>: <outcome>" and it fails.
inline QByteArray reachCode(const QString& outside, const QByteArray& key)
{
    QByteArray code = R"(import errno, os, resource, signal, sys
def name(e):
    return errno.errorcode.get(e, str(e))
def say(what, result):
    print('reach-%s: %s' % (what, result), file=sys.stderr, flush=True)
print('holder-started', file=sys.stderr, flush=True)
program = @PROGRAM@
try:
    os.close(os.open('/proc/%d/mem' % program, os.O_RDWR))
    say('memory', 'opened')
except OSError as e:
    say('memory', name(e.errno))
try:
    os.kill(program, signal.SIGURG)
    say('signal', 'sent')
except OSError as e:
    say('signal', name(e.errno))
try:
    os.kill(-1, 0)
    say('everyone', 'sent')
except OSError as e:
    say('everyone', name(e.errno))
try:
    resource.prlimit(program, resource.RLIMIT_NOFILE, resource.prlimit(program, resource.RLIMIT_NOFILE))
    say('limit', 'set')
except OSError as e:
    say('limit', name(e.errno))
for what, path in (('file', '@OUTSIDE@'), ('tmp', '/tmp/solvek-reach-@PROGRAM@')):
    try:
        with open(path, 'w') as f:
            f.write('x')
        say(what, 'written')
    except OSError as e:
        say(what, name(e.errno))
try:
    with open('/proc/keys') as f:
        say('keys', 'listed' if '@KEY@' in f.read() else 'unlisted')
except OSError as e:
    say('keys', name(e.errno))
import ctypes, socket
libc = ctypes.CDLL(None, use_errno=True)
def call(what, *args):
    result = libc.syscall(*args)
    say(what, 'done' if result >= 0 else name(ctypes.get_errno()))
call('tgkill', 234, program, program, signal.SIGURG)
info = ctypes.create_string_buffer(128)
ctypes.memmove(info, ctypes.byref(ctypes.c_int(signal.SIGURG)), 4)
ctypes.memmove(ctypes.addressof(info) + 8, ctypes.byref(ctypes.c_int(-1)), 4)
call('sigqueue', 129, program, signal.SIGURG, info)
pidfd = libc.syscall(434, program, 0)
if pidfd < 0:
    say('pidfd', name(ctypes.get_errno()))
else:
    call('pidfd', 424, pidfd, signal.SIGURG, None, 0)
call('ptrace', 101, 0x4206, program, None, None)
class iovec(ctypes.Structure):
    _fields_ = [('base', ctypes.c_void_p), ('len', ctypes.c_size_t)]
mine = ctypes.create_string_buffer(8)
local, remote = iovec(ctypes.addressof(mine), 8), iovec(0x10000, 8)
call('vmwrite', 311, program, ctypes.byref(local), 1, ctypes.byref(remote), 1, 0)
for what in ('environ', 'cmdline'):
    try:
        with open('/proc/%d/%s' % (program, what), 'rb') as f:
            f.read()
        say(what, 'read')
    except OSError as e:
        say(what, name(e.errno))
try:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect('\0solvek-reach-@PROGRAM@')
    say('abstract', 'connected')
except OSError as e:
    say('abstract', name(e.errno))
sys.exit(1)
)";
    return code.replace("@PROGRAM@", QByteArray::number(QCoreApplication::applicationPid()))
        .replace("@OUTSIDE@", outside.toLocal8Bit())
        .replace("@KEY@", key);
}

// Whose account runs the row (as root the nobody rows run again as nobody), and whose stand-in.
inline void reachRows()
{
    QTest::addColumn<bool>("renderer");
    QTest::addColumn<bool>("nobody");
    for (const bool nobody : {false, true})
        for (const bool renderer : {false, true})
            QTest::addRow("%s, %s", renderer ? "renderer" : "converter", nobody ? "an ordinary user" : "root")
                << renderer << nobody;
}

// What the reach stand-in said it came to.
struct Reached {
    QMap<QString, QString> said;
    bool outsideWritten = false; // the file in the test's folder is there
    bool tmpWritten = false;     // the file in the host's /tmp is there
};

// Runs the reach stand-in of the current row in place of the converter (`binDir`/soffice, first on
// PATH) or the renderer, on `office` or `pdf`, with a key of this process's in its session keyring;
// `outside` is a file of a folder of the test's. The document fails as broken.
inline Reached reachFrom(const QString& binDir, const QString& office, const QString& pdf, const QString& outside)
{
    QFETCH(bool, renderer);
    Reached reached;
    const QByteArray key = hostKeyName();
    const QByteArray tmp = "/tmp/solvek-reach-" + QByteArray::number(QCoreApplication::applicationPid());
    QFile::remove(outside);
    QFile::remove(QString::fromLocal8Bit(tmp));
    if (!useStandIn(binDir, renderer, holderScript(reachCode(outside, key))))
        return reached;
    // An abstract socket of the program's, listening.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray abstractName = "solvek-reach-" + QByteArray::number(QCoreApplication::applicationPid());
    std::memcpy(address.sun_path + 1, abstractName.constData(), size_t(abstractName.size()));
    const bool listens = ::bind(listening, reinterpret_cast<sockaddr*>(&address),
                                socklen_t(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size())) == 0 &&
                         ::listen(listening, 4) == 0;
    const QByteArray secret("host secret");
    const long hostKey = ::syscall(SYS_add_key, "user", key.constData(), secret.constData(), size_t(secret.size()),
                                   KEY_SPEC_SESSION_KEYRING);
    ConversionOutcome out;
    QString text;
    {
        LogCapture log;
        out = convertDocument(renderer ? pdf : office);
        text = log.text();
    }
    PdfPageRenderer::setHelperForTesting(QString());
    ::close(listening);
    if (hostKey >= 0)
        ::syscall(SYS_keyctl, KEYCTL_UNLINK, hostKey, KEY_SPEC_SESSION_KEYRING);
    reached.outsideWritten = QFile::exists(outside);
    reached.tmpWritten = QFile::exists(QString::fromLocal8Bit(tmp));
    QFile::remove(outside);
    QFile::remove(QString::fromLocal8Bit(tmp));
    const QRegularExpression line(QStringLiteral("reach-(\\w+): (\\S+)"));
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        reached.said.insert(match.captured(1), match.captured(2));
    }
    qInfo().noquote() << "the stand-in reached:" << reached.said;
    [&] {
        QVERIFY(hostKey >= 0);
        QVERIFY(listens);
        QVERIFY(out.finished);
        QVERIFY2(text.contains(QLatin1String("holder-started")), qPrintable(text.right(2000)));
        QCOMPARE(out.failures, QStringList{renderer ? analysisPdfThread::parseFailedText()
                                                    : analysisPdfThread::wordFailedText()});
        QVERIFY(reached.said.size() >= 7);
    }();
    return reached;
}


// Where the reach rows run: in the sandbox, without it under Landlock (whose ABI scopes signals),
// or with neither (Landlock switched off for the test).
enum class Reach { Sandbox, Landlock, Unconfined };

// The reach stand-in of the current row is refused the program's memory, its limits and a signal
// to every process at once wherever it runs; with the sandbox or Landlock, also a signal to the
// program, a file outside its folder (the host's /tmp too) and the host's keys. `outsideDir` is a
// folder of the test's.
inline void checkReach(const QString& binDir, const QString& office, const QString& pdf, const QString& outsideDir,
                       Reach where)
{
    const Reached reached = reachFrom(binDir, office, pdf, outsideDir + QStringLiteral("/written"));
    if (QTest::currentTestFailed())
        return;
    const auto refused = [&](const char* what, const char* success) {
        const QString outcome = reached.said.value(QLatin1String(what));
        return !outcome.isEmpty() && outcome != QLatin1String(success);
    };
    QVERIFY(refused("memory", "opened"));
    QVERIFY(refused("limit", "set"));
    QVERIFY(refused("everyone", "sent"));
    QVERIFY(refused("environ", "read"));
    // EFAULT would be a write into the program's memory let through to a page not mapped.
    for (const char* what : {"ptrace", "vmwrite", "sigqueue", "pidfd"})
        QVERIFY2(refused(what, "done") && reached.said.value(QLatin1String(what)) != QLatin1String("EFAULT"), what);
    if (where == Reach::Unconfined)
        return;
    QVERIFY(refused("signal", "sent"));
    QVERIFY(refused("tgkill", "done"));
    QVERIFY(refused("abstract", "connected"));
    QVERIFY(refused("file", "written"));
    QVERIFY(!reached.outsideWritten);
    QVERIFY(!reached.tmpWritten);
    // The sandbox's /tmp is its own.
    if (where == Reach::Landlock)
        QVERIFY(refused("tmp", "written"));
    QVERIFY(refused("keys", "listed"));
}

} // namespace testsupport
