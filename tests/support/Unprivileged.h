#pragma once
// Runs one test function (one row of it) of this test program again as the account nobody, for
// what only refuses accounts other than root: a file without rights, a folder 555, the root folder.
//
//   if (testsupport::runsAsRoot()) {
//       QString output;
//       QVERIFY2(testsupport::rerunAsNobody(&output), qPrintable(output));
//       return;
//   }
//   ... the test itself, as an ordinary user

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QtTest>

#include <grp.h>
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

// Runs the current test function and data row in a process of its own as nobody (its working
// folder /tmp); true when it passed. `output` gets what it printed.
inline bool rerunAsNobody(QString* output)
{
    QString which = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag() && *QTest::currentDataTag())
        which += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    NobodyProcess child;
    child.setWorkingDirectory(QStringLiteral("/tmp"));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {which});
    // The child's own QtTest run bounds it; a test that hangs ends with the test's time-out.
    const bool ended = child.waitForFinished(-1);
    *output = QString::fromUtf8(child.readAll());
    const bool passed = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!passed && output->trimmed().isEmpty()) // it never ran: say why rather than nothing
        *output = QStringLiteral("nobody could not run %1 (%2; a folder on its way closed to others?)")
                      .arg(QCoreApplication::applicationFilePath(),
                           child.error() == QProcess::FailedToStart ? child.errorString()
                                                                    : QStringLiteral("exit %1").arg(child.exitCode()));
    return passed;
}

} // namespace testsupport
