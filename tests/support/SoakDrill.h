// Runs one soak drill to its end for the short forms in tests/soak/: what it printed (also echoed
// to the test log) and whether it exited normally with status 0.
#pragma once

#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace testsupport {

struct DrillRun
{
    bool ok = false;
    QString output;
    QString exit; // "exit status N" or "the drill crashed"

    // What a failed drill said first: its FAIL lines, its exit, and its last lines, so that a
    // report which keeps only the head of a long message still names the fault (the whole output
    // is in the log above it).
    QString failure() const
    {
        const QStringList lines = output.split(QLatin1Char('\n'));
        QStringList head;
        for (const QString& line : lines)
            if (line.contains(QLatin1String("FAIL")) || line.contains(QLatin1String("the drill")))
                head << line;
        head << exit << QStringLiteral("last lines:") << lines.mid(std::max(0, int(lines.size()) - 12));
        return head.join(QLatin1Char('\n'));
    }
};

inline DrillRun runDrill(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                         const QString& workingDirectory = QString())
{
    QProcess drill;
    drill.setProcessChannelMode(QProcess::MergedChannels);
    drill.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        drill.setWorkingDirectory(workingDirectory);
    drill.start(program, arguments);
    DrillRun run;
    if (!drill.waitForStarted(10000)) {
        run.output = QStringLiteral("the drill did not start: ") + drill.errorString();
        return run;
    }
    const bool finished = drill.waitForFinished(timeoutMs);
    run.output = QString::fromUtf8(drill.readAll());
    qInfo().noquote() << run.output;
    if (!finished) {
        drill.kill();
        drill.waitForFinished(5000);
        run.output += QStringLiteral("\nthe drill did not end in time");
        return run;
    }
    run.ok = drill.exitStatus() == QProcess::NormalExit && drill.exitCode() == 0;
    run.exit = drill.exitStatus() == QProcess::NormalExit
                   ? QStringLiteral("exit status %1").arg(drill.exitCode())
                   : QStringLiteral("the drill crashed");
    return run;
}

} // namespace testsupport
