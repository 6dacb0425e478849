// Runs one soak drill to its end for the short forms in tests/soak/: what it printed (also echoed
// to the test log) and whether it exited normally with status 0. It may run as long as it keeps
// printing.
#pragma once

#include "support/WaitWhileMoving.h"

#include <QDebug>
#include <QElapsedTimer>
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

inline DrillRun runDrill(const QString& program, const QStringList& arguments, int silentMs,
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
    if (!waitForStarted(drill)) {
        run.output = QStringLiteral("the drill did not start: ") + drill.errorString();
        return run;
    }
    // A drill prints as it goes (a line a step): a loaded machine slows it down, one that hangs
    // falls silent. It gives up once the drill said nothing for `silentMs`.
    // Its lines go to the test log as they come, so that a run ended from outside still shows how
    // far it got.
    QByteArray output;
    int logged = 0;
    QElapsedTimer silent;
    silent.start();
    bool finished = false;
    while (!finished && silent.elapsed() <= silentMs) {
        finished = drill.waitForFinished(200) || drill.state() == QProcess::NotRunning;
        const QByteArray more = drill.readAll();
        if (!more.isEmpty()) {
            output += more;
            silent.restart();
        }
        const int lineEnd = finished ? int(output.size()) : int(output.lastIndexOf('\n')) + 1;
        if (lineEnd > logged) {
            qInfo().noquote() << QString::fromUtf8(output.mid(logged, lineEnd - logged)).trimmed();
            logged = lineEnd;
        }
    }
    run.output = QString::fromUtf8(output);
    if (!finished) {
        drill.kill();
        drill.waitForFinished(5000);
        run.output += QStringLiteral("\nthe drill said nothing for %1 s").arg(silentMs / 1000);
        return run;
    }
    run.ok = drill.exitStatus() == QProcess::NormalExit && drill.exitCode() == 0;
    run.exit = drill.exitStatus() == QProcess::NormalExit
                   ? QStringLiteral("exit status %1").arg(drill.exitCode())
                   : QStringLiteral("the drill crashed");
    return run;
}

} // namespace testsupport
