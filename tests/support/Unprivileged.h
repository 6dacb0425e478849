#pragma once
// Runs one test function (one row of it) of this test program again as the account nobody, for
// what only refuses accounts other than root: a file without rights, a folder 555, the root folder.
//
//   RERUN_AS_NOBODY_WHEN_ROOT();
//   ... the test itself, as an ordinary user
//
// nobody may not enter the checkout (a clone in root's home folder or in a folder made by
// mktemp -d): the test program, the libraries of the build it loads and the helpers beside them
// are copied into a folder of their own under /tmp that every account may enter, and run from there. Where that cannot be made,
// the row says so and is skipped.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QtTest>

#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport
{

inline bool runsAsRoot()
{
    return ::geteuid() == 0;
}

class NobodyProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(127);
    }
};

// The test program and the libraries of the build it has loaded, copied (or linked) into a folder
// under /tmp that every account may enter (removed when it goes).
class CopyForNobody
{
public:
    CopyForNobody()
    {
        QByteArray folder = "/tmp/solvek-nobody-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            m_why = QStringLiteral("no folder for nobody could be made under /tmp");
            return;
        }
        m_folder = QString::fromLocal8Bit(folder);
        if (::chmod(folder.constData(), 0755) != 0) {
            m_why = QStringLiteral("%1 cannot be opened to others").arg(m_folder);
            return;
        }
        QStringList files{QCoreApplication::applicationFilePath()};
        // Libraries of the build (anything outside the system's folders nobody may not reach).
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (maps.open(QIODevice::ReadOnly)) {
            QSet<QString> seen;
            for (const QByteArray& line : maps.readAll().split('\n')) {
                const int slash = line.indexOf('/');
                const QString path = slash < 0 ? QString() : QString::fromLocal8Bit(line.mid(slash));
                if (path.isEmpty() || !path.contains(QLatin1String(".so")) || seen.contains(path) ||
                    path.startsWith(QLatin1String("/usr/")) || path.startsWith(QLatin1String("/lib")))
                    continue;
                seen.insert(path);
                files << path;
            }
        }
        // The helpers the build's code runs from beside its library (the document supervisor and
        // renderer): found beside the copy as they are beside the original.
        QSet<QString> folders;
        for (int i = 1; i < files.size(); ++i)
            folders.insert(QFileInfo(files.at(i)).absolutePath());
        for (const QString& folder : qAsConst(folders))
            for (const QFileInfo& helper :
                 QDir(folder).entryInfoList({QStringLiteral("solvek-*")}, QDir::Files | QDir::Executable))
                if (!helper.fileName().contains(QLatin1String(".so")))
                    files << helper.absoluteFilePath();
        for (const QString& file : files) {
            const QString copy = m_folder + QLatin1Char('/') + QFileInfo(file).fileName();
            // A second name where the file system allows it and others may run it (a library of
            // the build is large), a copy otherwise.
            struct stat st;
            const bool linked =
                ::stat(QFile::encodeName(file).constData(), &st) == 0 && (st.st_mode & 0005) == 0005 &&
                ::link(QFile::encodeName(file).constData(), QFile::encodeName(copy).constData()) == 0;
            if (!linked &&
                (!QFile::copy(file, copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)) {
                m_why = QStringLiteral("%1 could not be copied to %2").arg(file, m_folder);
                return;
            }
        }
        m_program = m_folder + QLatin1Char('/') + QFileInfo(files.first()).fileName();
    }
    ~CopyForNobody()
    {
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
    }
    CopyForNobody(const CopyForNobody&) = delete;
    CopyForNobody& operator=(const CopyForNobody&) = delete;

    // The copied program; empty, with why(), when it could not be made.
    QString program() const { return m_program; }
    QString folder() const { return m_folder; }
    QString why() const { return m_why; }

private:
    QString m_folder;
    QString m_program;
    QString m_why;
};

enum class NobodyRun { Passed, Failed, Skipped };

// Runs the current test function and data row in a process of its own as nobody (its working
// folder /tmp), from a copy nobody can reach. `output` gets what it printed, or why it could not
// run.
inline NobodyRun rerunAsNobody(QString* output)
{
    QString which = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag() && *QTest::currentDataTag())
        which += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    // Made once a run, removed as the test program ends.
    static const CopyForNobody copy;
    if (copy.program().isEmpty()) {
        *output = QStringLiteral("not run as nobody: %1").arg(copy.why());
        return NobodyRun::Skipped;
    }
    NobodyProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString libraries = env.value(QStringLiteral("LD_LIBRARY_PATH"));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"),
               copy.folder() + (libraries.isEmpty() ? QString() : QLatin1Char(':') + libraries));
    // Folders of root's own it could not enter.
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QStringLiteral("/tmp"));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy.program(), {which});
    // The child's own QtTest run bounds it; a test that hangs ends with the test's time-out.
    const bool ended = child.waitForFinished(-1);
    *output = QString::fromUtf8(child.readAll());
    const bool passed = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!passed && output->trimmed().isEmpty()) // it never ran: say why rather than nothing
        *output = QStringLiteral("nobody could not run %1 (%2)")
                      .arg(copy.program(), child.error() == QProcess::FailedToStart
                                               ? child.errorString()
                                               : QStringLiteral("exit %1").arg(child.exitCode()));
    return passed ? NobodyRun::Passed : NobodyRun::Failed;
}

} // namespace testsupport

// In a test function: run as root, the row runs again as nobody (and this run of it ends there).
#define RERUN_AS_NOBODY_WHEN_ROOT()                                                                          \
    do {                                                                                                     \
        if (testsupport::runsAsRoot()) {                                                                     \
            QString nobodyOutput_;                                                                           \
            const testsupport::NobodyRun ran_ = testsupport::rerunAsNobody(&nobodyOutput_);                  \
            if (ran_ == testsupport::NobodyRun::Skipped)                                                     \
                QSKIP(qPrintable(nobodyOutput_));                                                            \
            QVERIFY2(ran_ == testsupport::NobodyRun::Passed, qPrintable(nobodyOutput_));                     \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)
