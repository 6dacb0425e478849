#pragma once
// Names that answer late from inside the process, as a name service module, nscd's client or the
// system resolver service's module make them (support/nss_slow_names.c): the test program runs
// again in a namespace of its own (OwnNameServer.h) whose nsswitch.conf asks that module for hosts
// before the name servers, so every lookup of the program (libobs' included) blocks in getaddrinfo
// itself for the names the test chose, with no socket to a name server anywhere.
//
//   int main(int argc, char** argv)
//   {
//       if (!testsupport::inOwnNameSpace("SOLVEK_TEST_MY_NAMES"))
//           return testsupport::runWithSlowNames(argc, argv, "SOLVEK_TEST_MY_NAMES",
//                                                "brief.slow=1=127.0.0.1,hang.slow=30");
//       ...
//   }
//   testsupport::slowNamesAsked()   // the module's lines so far: "ASK name", "ANSWER name"

#include "support/OwnNameServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace testsupport {

// Runs this test program again where the names of `rules` ("SUFFIX=SECONDS[=IPV4],...") answer
// after their time, from the module; returns its status.
inline int runWithSlowNames(int argc, char** argv, const char* variable, const QString& rules)
{
    QTemporaryDir dir;
    QFile system(QStringLiteral("/etc/nsswitch.conf"));
    QByteArray conf = system.open(QIODevice::ReadOnly) ? system.readAll() : QByteArray();
    static const QRegularExpression hostsLine(QStringLiteral("^hosts:.*$"),
                                              QRegularExpression::MultilineOption);
    QString text = QString::fromUtf8(conf).remove(hostsLine);
    text += QStringLiteral("\nhosts: files solvekslow dns\n");
    QFile file(dir.filePath(QStringLiteral("nsswitch.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) <= 0)
        return 2;
    file.close();
    const QString target = QFileInfo(QStringLiteral("/etc/nsswitch.conf")).canonicalFilePath();
    QString libraries = QStringLiteral(SOLVEK_SLOW_NAMES_DIR);
    if (!qEnvironmentVariableIsEmpty("LD_LIBRARY_PATH"))
        libraries += QLatin1Char(':') + qEnvironmentVariable("LD_LIBRARY_PATH");
    return runInOwnNameSpace(argc, argv, variable, QByteArray(),
                             {QStringLiteral("--ro-bind"), file.fileName(),
                              target.isEmpty() ? QStringLiteral("/etc/nsswitch.conf") : target,
                              QStringLiteral("--setenv"), QStringLiteral("LD_LIBRARY_PATH"), libraries,
                              QStringLiteral("--setenv"), QStringLiteral("SOLVEK_SLOW_NAMES"), rules,
                              QStringLiteral("--setenv"), QStringLiteral("SOLVEK_SLOW_NAMES_LOG"),
                              dir.filePath(QStringLiteral("asked.log"))});
}

// The module's lines so far, in the order they came.
inline QStringList slowNamesAsked()
{
    QFile log(qEnvironmentVariable("SOLVEK_SLOW_NAMES_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace testsupport
