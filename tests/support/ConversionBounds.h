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

#include "documents/DocumentSandbox.h"
#include "documents/analysisPdfThread.h"
#include "support/DocumentFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QtTest>

#include <signal.h>
#include <sys/statvfs.h>

namespace testsupport
{

// What the writers try: four times each bound.
constexpr qint64 kTriedBytes = 1024 * 1024 * 1024;
constexpr qint64 kTriedFiles = 4 * DocumentSandbox::kMaxFiles;
static_assert(kTriedBytes >= 4 * DocumentSandbox::kWorkFloorBytes, "past the bound of a small document");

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
    // Other work on the machine writes too: what is judged is what the stand-in tried.
    QVERIFY2(before.freeBytes - after.freeBytes < qMax<qint64>(bytes / 2, 64 * 1024 * 1024),
             qPrintable(QStringLiteral("%1 bytes fewer free").arg(before.freeBytes - after.freeBytes)));
    QVERIFY2(before.freeNames - after.freeNames < qMax<qint64>(files / 2, 1000),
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
    // The forker stops itself once a fork is refused, or once it has made four times the bound.
    qint64 stopped = 0;
    const bool found = QTest::qWaitFor(
        [&] {
            for (qint64 pid : conversionProcesses(kForkerMark))
                if (processState(pid) == 'T')
                    stopped = pid;
            return stopped != 0;
        },
        60000);
    const int held = conversionProcesses(kForkerMark).size();
    // The same user still starts a process outside meanwhile.
    QProcess outside;
    outside.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")});
    const bool outsideRan = outside.waitForFinished(30000) && outside.exitCode() == 7;
    if (stopped)
        ::kill(pid_t(stopped), SIGCONT);
    const bool failed = QTest::qWaitFor([&] { return !failures.isEmpty(); }, 60000);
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

} // namespace testsupport
