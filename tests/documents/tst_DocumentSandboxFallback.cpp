// test-label: unit
// test-timeout: 900
// The document sandbox where bubblewrap cannot start: a program gets the sandbox's environment and
// nothing else of this process's, and nothing a conversion starts outlives it, its interruption or
// the program that ran it. The stand-in soffice leaves a sleeper behind, forked twice into a
// process group of its own: reached by no group of the program's, and by no parent once its own
// has gone. What a conversion writes in its folder is bounded here too, and so are its processes
// where a pids cgroup can be made (as root); memory held as files outside its folder (memfd,
// System V) is refused, and its memory in total bounded where a memory cgroup can be made (as
// root). Its priority is the lowest and its CPU time the document's here too, and what it would
// hold in the kernel (keys, the host's session keyring, socket and pipe buffers) is refused.
#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"

#include "documents/analysisPdfThread.h"
#include "support/ConversionBounds.h"
#include "support/DocumentFixtures.h"
#include "support/Unprivileged.h"
#include "support/WaitWhileMoving.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

#include <signal.h>
#include <unistd.h>

namespace
{

// The test binary started again with this and a folder runs one conversion there with a stand-in
// that never ends, and waits for ever: a program killed in the middle of a conversion.
const char kConvertAndWait[] = "--convert-and-wait";

// What the host's session holds besides the locale: none of it may reach a converter.
const char* const kHostOnly[][2] = {{"DISPLAY", ":77"},
                                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus"},
                                    {"SOLVEK_TEST_TOKEN", "do-not-pass"}};
// The locale the tests run in; the kept locale variables they leave unset.
const char* const kLocale[][2] = {{"LANG", "C.UTF-8"}, {"LC_PAPER", "en_GB.UTF-8"}};
const char* const kLocaleUnset[] = {"LANGUAGE", "LC_ALL", "LC_CTYPE"};

bool writeOfficeFile(const QString& path)
{
    QFile office(path);
    return office.open(QIODevice::WriteOnly) && office.write("PK\x03\x04 an office file") > 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The one file of `dir` matching `pattern`, read whole; empty when there is not exactly one.
QByteArray onlyFile(const QString& dir, const QString& pattern)
{
    const QFileInfoList files = QDir(dir).entryInfoList({pattern}, QDir::Files);
    return files.size() == 1 ? readFile(files.first().filePath()) : QByteArray();
}

// The stand-in's pid (from the name of its arguments' file).
qint64 fakePid(const QString& log)
{
    const QStringList files = QDir(log).entryList({QStringLiteral("args.*")}, QDir::Files);
    return files.size() == 1 ? files.first().section('.', 1).toLongLong() : 0;
}

qint64 parentOf(qint64 pid)
{
    const QByteArray line = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The stand-in's processes of `log` still alive (by the pids it wrote): the stand-in, its child,
// the sleeper it left behind.
QList<qint64> aliveOf(const QString& log)
{
    QList<qint64> alive;
    const QList<qint64> pids = QList<qint64>{fakePid(log)} +
                               testsupport::pidsIn(log, QStringLiteral("child.*")) +
                               testsupport::pidsIn(log, QStringLiteral("sleeper.*"));
    for (qint64 pid : pids)
        if (pid > 0 && !testsupport::processGone(pid))
            alive << pid;
    return alive;
}

// Kills what a failing run left, that it is still the stand-in's (a shell or a sleep).
void endLeftovers(const QString& log)
{
    for (qint64 pid : aliveOf(log)) {
        const QByteArray command = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (command.startsWith("sleep") || command.contains("soffice"))
            ::kill(pid_t(pid), SIGKILL);
    }
}

// The environment the stand-in started with, one "NAME=value" a line, sorted.
QStringList environmentSeen(const QString& log)
{
    QStringList lines =
        QString::fromLocal8Bit(onlyFile(log, QStringLiteral("env.*"))).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The child program of killedProgramLeavesNoProcessBehind: never returns.
int convertAndWait(QApplication& app, const QString& root)
{
    testsupport::installDocumentStore(root);
    DocumentSandbox::setProgramForTesting(root + QStringLiteral("/no-bwrap"));
    if (!testsupport::writeFakeSoffice(root + QStringLiteral("/bin"), "daemon-hang",
                                       root + QStringLiteral("/log"), root + QStringLiteral("/none.pdf")) ||
        !QDir().mkpath(root + QStringLiteral("/in")) ||
        !writeOfficeFile(root + QStringLiteral("/in/stuck.docx")))
        return 1;
    qputenv("PATH", (root + QStringLiteral("/bin:")).toLocal8Bit() + qgetenv("PATH"));
    auto* worker = new analysisPdfThread(root + QStringLiteral("/in/stuck.docx"));
    worker->start();
    return app.exec();
}

} // namespace

class tst_DocumentSandboxFallback : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_log;
    QString m_pdf;
    QByteArray m_path;
    QList<QPair<QByteArray, QByteArray>> m_hostEnvironment; // as it was, to put back

    QString user() const { return m_dir.filePath(QStringLiteral("user")); }
    // The folder of the program killed in killedProgramLeavesNoProcessBehind.
    QString killedRoot() const { return m_dir.filePath(QStringLiteral("killed")); }
    // The Office file the stand-ins on PATH (in m_bin) are handed: its content is all they look at.
    QString officeFileOnPath()
    {
        const QString source = m_dir.filePath(QStringLiteral("in/plan.docx"));
        qputenv("PATH", (m_bin + ':').toLocal8Bit() + m_path);
        return writeOfficeFile(source) ? source : QString();
    }
    void useFake(const QByteArray& mode)
    {
        QVERIFY(testsupport::writeFakeSoffice(m_bin, mode, m_log, m_pdf));
        qputenv("PATH", (m_bin + ':').toLocal8Bit() + m_path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bin = m_dir.filePath(QStringLiteral("bin"));
        m_log = m_dir.filePath(QStringLiteral("log"));
        m_pdf = m_dir.filePath(QStringLiteral("one.pdf"));
        QVERIFY(testsupport::writePdf(m_pdf, {{QSizeF(842, 595)}}));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("in"))));
        testsupport::installDocumentStore(m_dir.path());
        m_path = qgetenv("PATH");
        for (const auto& variable : kHostOnly)
            m_hostEnvironment.append({variable[0], qgetenv(variable[0])});
        for (const auto& variable : kLocale)
            m_hostEnvironment.append({variable[0], qgetenv(variable[0])});
        for (const char* name : kLocaleUnset)
            m_hostEnvironment.append({name, qgetenv(name)});
        for (const auto& variable : kHostOnly)
            qputenv(variable[0], variable[1]);
        for (const auto& variable : kLocale)
            qputenv(variable[0], variable[1]);
        for (const char* name : kLocaleUnset)
            qunsetenv(name);
        // A path that does not start: no sandbox here.
        DocumentSandbox::setProgramForTesting(m_dir.filePath(QStringLiteral("no-bwrap")));
        QVERIFY(!DocumentSandbox::available());
    }
    void cleanupTestCase()
    {
        DocumentSandbox::setProgramForTesting(QString());
        for (const auto& variable : qAsConst(m_hostEnvironment))
            if (variable.second.isEmpty())
                qunsetenv(variable.first);
            else
                qputenv(variable.first, variable.second);
    }
    void init()
    {
        QVERIFY(QDir(m_log).removeRecursively() && QDir().mkpath(m_log));
        QVERIFY(DocumentFolders::waitForRemovals(testsupport::kRemovalWaitMs)); // the last test's
        QVERIFY(QDir(user()).removeRecursively() && QDir().mkpath(user()));
    }
    void cleanup()
    {
        DocumentSandbox::setLandlockForTesting(true);
        endLeftovers(m_log);
        endLeftovers(killedRoot() + QStringLiteral("/log"));
        qputenv("PATH", m_path);
        analysisPdfThread::setOfficeTimeoutMs(analysisPdfThread::kOfficeTimeoutMs);
    }

    // Exactly what bwrap passes: PATH, HOME (its own /tmp when none is given, a folder that is
    // nobody's outside), TMPDIR when given, the kept locale variables, and PWD, the folder it
    // starts in (its work folder, or the root).
    void passesTheSandboxEnvironmentOnly_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("temporary");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("folder");
        const QString work = m_dir.filePath(QStringLiteral("work"));
        const QString home = m_dir.filePath(QStringLiteral("work/profile"));
        const QString temporary = m_dir.filePath(QStringLiteral("work/tmp"));
        QTest::newRow("converter: a work folder, a home and a temporary folder")
            << work << home << temporary
            << QStringList{"HOME=" + home,       "LANG=C.UTF-8", "LC_PAPER=en_GB.UTF-8",
                           "PATH=/usr/bin:/bin", "PWD=" + work,  "TMPDIR=" + temporary}
            << work;
        QTest::newRow("renderer: none of them")
            << QString() << QString() << QString()
            << QStringList{"HOME=/nonexistent", "LANG=C.UTF-8", "LC_PAPER=en_GB.UTF-8", "PATH=/usr/bin:/bin",
                           "PWD=/"}
            << QStringLiteral("/");
    }
    void passesTheSandboxEnvironmentOnly()
    {
        QFETCH(QString, work);
        QFETCH(QString, home);
        QFETCH(QString, temporary);
        QFETCH(QString, folder);
        QVERIFY(home.isEmpty() || QDir().mkpath(home));
        QVERIFY(temporary.isEmpty() || QDir().mkpath(temporary));
        QVERIFY(testsupport::writeFakeSoffice(m_bin, "nopdf", m_log, m_pdf));
        DocumentSandbox sandbox;
        sandbox.setWorkFolder(work);
        sandbox.setHome(home);
        sandbox.setTemporaryFolder(temporary);
        BoundedProcess process(BoundedProcess::Limits{});
        sandbox.prepare(process, m_bin + QStringLiteral("/soffice"), {QStringLiteral("--version")});
        process.start();
        QVERIFY(testsupport::waitForFinished(process));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QFETCH(QStringList, environment);
        // Compared as text: a failure shows every variable that came through.
        QCOMPARE(environmentSeen(m_log).join(' '), environment.join(' '));
        QCOMPARE(QString::fromLocal8Bit(onlyFile(m_log, QStringLiteral("cwd.*"))).trimmed(), folder);
    }

    // Whether the conversion ends by itself or is stopped (BoundedProcess::killTree), none of the
    // stand-in's processes is left once it has ended, and the stand-in saw the sandbox's
    // environment.
    void conversionLeavesNoProcessBehind_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("converts");
        QTest::newRow("converted") << QByteArray("daemon") << true;
        QTest::newRow("timed out") << QByteArray("daemon-hang") << false;
    }
    void conversionLeavesNoProcessBehind()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, converts);
        const QString source = m_dir.filePath(QStringLiteral("in/plan.docx"));
        QVERIFY(writeOfficeFile(source));
        useFake(mode);
        if (!converts)
            analysisPdfThread::setOfficeTimeoutMs(3000);
        const testsupport::ConversionOutcome out = testsupport::convertDocument(source);
        QVERIFY(out.finished);
        QCOMPARE(out.failures, converts ? QStringList() : QStringList{analysisPdfThread::wordFailedText()});
        QCOMPARE(testsupport::pidsIn(m_log, QStringLiteral("sleeper.*")).size(), 1);
        QCOMPARE(aliveOf(m_log), QList<qint64>());

        const QStringList environment = environmentSeen(m_log);
        QStringList names;
        for (const QString& line : environment)
            names << line.section('=', 0, 0);
        QCOMPARE(names.join(' '), QStringLiteral("HOME LANG LC_PAPER PATH PWD TMPDIR"));
        QVERIFY(environment.contains("LANG=C.UTF-8"));
        QVERIFY(environment.contains("LC_PAPER=en_GB.UTF-8"));
        QVERIFY(environment.contains("PATH=/usr/bin:/bin"));
        // It starts in its own folder; HOME is the profile there.
        const QString folder = QString::fromLocal8Bit(onlyFile(m_log, QStringLiteral("cwd.*"))).trimmed();
        QVERIFY(folder.startsWith(user() + '/'));
        QVERIFY(environment.contains("HOME=" + folder + "/profile"));
        QVERIFY(environment.contains("PWD=" + folder));
    }

    void writesPastTheBoundsAreRefused_data() { testsupport::writerRows(false); }
    void writesPastTheBoundsAreRefused()
    {
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        testsupport::checkWriter(m_bin, user(), source, m_pdf);
    }

    void forksPastTheBoundAreRefused()
    {
        if (::geteuid() != 0)
            QSKIP("without the sandbox an ordinary user's conversions are not bounded in processes");
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        testsupport::checkForker(m_bin, user(), source);
    }

    void memoryPastTheBoundIsRefused_data() { testsupport::memoryRows(); }
    void memoryPastTheBoundIsRefused()
    {
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        testsupport::checkMemoryHolder(m_bin, user(), source, m_pdf);
    }

    void priorityIsTheLowest_data() { testsupport::priorityRows(); }
    void priorityIsTheLowest()
    {
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        testsupport::checkPriority(m_bin, source, m_pdf, false);
    }

    void cpuTimeIsTheDocuments_data() { testsupport::cpuRows(); }
    void cpuTimeIsTheDocuments()
    {
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        testsupport::checkSpinner(m_bin, user(), source, m_pdf);
    }

    // Without the sandbox the host's session keyring would be the converter's: it gets one of its
    // own, and no key call at all.
    void selfQueuedConversionEndsInItsTime_data() { testsupport::selfQueuedRows(); }
    void selfQueuedConversionEndsInItsTime()
    {
        testsupport::checkSelfQueued(m_bin, user(), m_pdf);
    }

    void kernelHoldingsAreRefused_data() { testsupport::kernelRows(); }
    void kernelHoldingsAreRefused()
    {
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        testsupport::checkKernelHolder(m_bin, user(), source, m_pdf);
    }

    // A converter that tries to end its supervisor is refused where the kernel's Landlock scopes
    // signals (it then runs into its time-out); where it succeeds (as the same account, it may
    // elsewhere) the conversion fails, and what it started in its process group, itself and its
    // child, is ended all the same. (The sleeper it forked twice into a group of its own left the
    // group: only the supervisor could reach it.)
    void endedSupervisorLeavesNoGroupBehind()
    {
        const QString source = m_dir.filePath(QStringLiteral("in/killer.docx"));
        QVERIFY(writeOfficeFile(source));
        useFake("daemon-kill");
        analysisPdfThread::setOfficeTimeoutMs(3000);
        const testsupport::ConversionOutcome out = testsupport::convertDocument(source);
        QVERIFY(out.finished);
        QCOMPARE(out.failures, QStringList{analysisPdfThread::wordFailedText()});
        if (DocumentSandbox::landlockAbi() >= DocumentSandbox::kScopingLandlockAbi)
            QCOMPARE(onlyFile(m_log, QStringLiteral("killed.*")).trimmed(), QByteArray("1"));
        const qint64 fake = fakePid(m_log);
        const QList<qint64> children = testsupport::pidsIn(m_log, QStringLiteral("child.*"));
        QVERIFY(fake > 0);
        QCOMPARE(children.size(), 1);
        QVERIFY2(testsupport::processGone(fake), "the stand-in outlived its conversion");
        QVERIFY2(testsupport::processGone(children.first()), "the stand-in's child outlived its conversion");
    }

    // A converter or a renderer taken over reaches nothing of the program that runs it: not its
    // memory (/proc/PID/mem), its open-file limit, a signal to it or to every process at once;
    // writes no file outside its folder, the host's /tmp included, and reads none of the host's
    // keys in /proc/keys. As root and as an ordinary user, where the kernel's Landlock scopes
    // signals (6 and later; the supervisor holds the program to it).
    void programIsOutOfReach_data() { testsupport::reachRows(); }
    void programIsOutOfReach()
    {
        QFETCH(bool, nobody);
        if (nobody)
            RERUN_AS_NOBODY_WHEN_ROOT();
        else if (!testsupport::runsAsRoot())
            QSKIP("a row of root's");
        if (DocumentSandbox::landlockAbi() < DocumentSandbox::kScopingLandlockAbi)
            QSKIP("this kernel's Landlock does not keep signals within a conversion");
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("outside"))));
        testsupport::checkReach(m_bin, source, m_pdf, m_dir.filePath(QStringLiteral("outside")),
                                testsupport::Reach::Landlock);
    }

    // Where neither the sandbox nor Landlock holds a conversion, the program's memory, its limits
    // and a signal to every process stay out of its reach all the same (the program is not
    // dumpable, the filter checks the calls), and the host is told once, not at every conversion.
    void unconfinedConversionIsTold_data() { testsupport::reachRows(); }
    void unconfinedConversionIsTold()
    {
        QFETCH(bool, renderer);
        QFETCH(bool, nobody);
        if (nobody)
            RERUN_AS_NOBODY_WHEN_ROOT();
        else if (!testsupport::runsAsRoot())
            QSKIP("a row of root's");
        DocumentSandbox::setLandlockForTesting(false);
        DocumentSandbox::resetNoticeForTesting();
        std::atomic<int> told{0};
        const QMetaObject::Connection counting =
            connect(DocumentSandbox::notices(), &SandboxNotices::unconfined, [&told] { ++told; });
        const QString source = officeFileOnPath();
        QVERIFY(!source.isEmpty());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("outside"))));
        testsupport::checkReach(m_bin, source, m_pdf, m_dir.filePath(QStringLiteral("outside")),
                                testsupport::Reach::Unconfined);
        // The next conversion converts, untold.
        useFake("ok");
        const testsupport::ConversionOutcome out = testsupport::convertDocument(renderer ? m_pdf : source);
        disconnect(counting);
        QVERIFY(out.finished);
        QCOMPARE(out.failures, QStringList());
        QCOMPARE(told.load(), 1);
    }

    // The program killed in the middle of a conversion (SIGKILL: nothing of it runs any more) takes
    // the stand-in and everything it left with it.
    void killedProgramLeavesNoProcessBehind()
    {
        const QString root = killedRoot();
        const QString log = root + QStringLiteral("/log");
        QVERIFY(QDir().mkpath(log));
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationFilePath(), {QLatin1String(kConvertAndWait), root});
        QVERIFY(testsupport::waitForStarted(program));
        QVERIFY(testsupport::waitWhileMoving(
            [&] { return !testsupport::pidsIn(log, QStringLiteral("child.*")).isEmpty(); },
            [&] { return testsupport::processTreeMoving(program.processId()); }));
        const qint64 fake = fakePid(log);
        QVERIFY(fake > 0);
        const qint64 fakeParent = parentOf(fake);
        QCOMPARE(aliveOf(log).size(), 3);
        program.kill();
        QVERIFY(testsupport::waitForFinished(program));
        // The supervisor learns of it from the kernel, and ends the rest by itself: the wait goes
        // on while it or what is left moves.
        const auto leftMoving = [&] {
            qint64 moved = testsupport::processTreeMoving(fakeParent);
            for (qint64 pid : aliveOf(log))
                moved += testsupport::processTreeMoving(pid);
            return moved;
        };
        QVERIFY(testsupport::waitWhileMoving([&] { return aliveOf(log).isEmpty(); }, leftMoving));
        QCOMPARE(aliveOf(log), QList<qint64>());
        QVERIFY(
            testsupport::waitWhileMoving([&] { return testsupport::processGone(fakeParent); }, leftMoving));
    }
};

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kConvertAndWait) == 0)
        return convertAndWait(app, QString::fromLocal8Bit(argv[2]));
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_DocumentSandboxFallback test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DocumentSandboxFallback.moc"
