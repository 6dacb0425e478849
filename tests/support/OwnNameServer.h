#pragma once
// A name server of a test's own that the machine's resolver itself asks: the test program runs
// again in a network namespace of its own (bubblewrap, loopback only) whose /etc/resolv.conf names
// tests/support/name_server.py on 127.0.0.1, so every lookup of the program (libobs' included)
// meets names that answer when the test says.
//
//   int main(int argc, char** argv)
//   {
//       if (!testsupport::inOwnNameSpace("SOLVEK_TEST_MY_NAMES"))
//           return testsupport::runInOwnNameSpace(argc, argv, "SOLVEK_TEST_MY_NAMES");
//       ...
//   }
//   testsupport::NameServerProcess names;
//   QVERIFY(names.start({"slow.test", "127.0.0.1", "3"}));   // answered after 3 s
//   names.setRule("slow.test", "-", "0");                     // from now on: no such name

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace testsupport {

inline bool inOwnNameSpace(const char* variable)
{
    return qEnvironmentVariableIsSet(variable);
}

// Runs this test program again in the namespace (with `variable` set) and returns its status.
// `hosts`, when given, is the namespace's /etc/hosts; `more` are further arguments of bubblewrap;
// `resolvConf` is its /etc/resolv.conf.
inline int runInOwnNameSpace(int argc, char** argv, const char* variable,
                             const QByteArray& hosts = QByteArray(), const QStringList& more = QStringList(),
                             // One try, and long enough for the slow names: their answer, not a
                             // retry, is what is measured.
                             const QByteArray& resolvConf = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")
{
    QTemporaryDir dir;
    const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(resolv);
    if (!file.open(QIODevice::WriteOnly) || file.write(resolvConf) != resolvConf.size())
        return 2;
    file.close();
    // /etc/resolv.conf may be a link: the file it names is the one replaced.
    const QString target = QFileInfo(QStringLiteral("/etc/resolv.conf")).canonicalFilePath();
    QStringList args{
        QStringLiteral("--bind"), QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("--dev"),
        QStringLiteral("/dev"), QStringLiteral("--proc"), QStringLiteral("/proc"),
        QStringLiteral("--unshare-net"), QStringLiteral("--die-with-parent"),
        // Addresses of its own on the loopback, and the name server's port 53.
        QStringLiteral("--cap-add"), QStringLiteral("CAP_NET_ADMIN"), QStringLiteral("--cap-add"),
        QStringLiteral("CAP_NET_BIND_SERVICE"), QStringLiteral("--ro-bind"), resolv,
        target.isEmpty() ? QStringLiteral("/etc/resolv.conf") : target, QStringLiteral("--setenv"),
        QLatin1String(variable), QStringLiteral("1")};
    if (!hosts.isEmpty()) {
        QFile hostsFile(dir.filePath(QStringLiteral("hosts")));
        if (!hostsFile.open(QIODevice::WriteOnly) || hostsFile.write(hosts) != hosts.size())
            return 2;
        hostsFile.close();
        const QString hostsTarget = QFileInfo(QStringLiteral("/etc/hosts")).canonicalFilePath();
        args << QStringLiteral("--ro-bind") << hostsFile.fileName()
             << (hostsTarget.isEmpty() ? QStringLiteral("/etc/hosts") : hostsTarget);
    }
    args << more << QStringLiteral("--");
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QProcess sandbox;
    sandbox.setProcessChannelMode(QProcess::ForwardedChannels);
    sandbox.start(QStringLiteral("bwrap"), args);
    if (!sandbox.waitForStarted(60000)) {
        std::fprintf(stderr, "bwrap (bubblewrap) did not start: %s\n", qPrintable(sandbox.errorString()));
        return 2;
    }
    sandbox.waitForFinished(-1);
    return sandbox.exitStatus() == QProcess::NormalExit ? sandbox.exitCode() : 3;
}

// tests/support/name_server.py on 127.0.0.1:53, and what it has said so far.
class NameServerProcess
{
public:
    ~NameServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // `rules`: SUFFIX ADDRESS SECONDS, three strings a rule.
    bool start(const QStringList& rules)
    {
        QStringList args{QStringLiteral(SOLVEK_SOURCE_DIR "/tests/support/name_server.py")};
        for (int i = 0; i + 2 < rules.size(); i += 3)
            args << QStringLiteral("--rule") << rules[i] << rules[i + 1] << rules[i + 2];
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        return waitToSay(QStringLiteral("READY"));
    }
    // The rule of `suffix` from now on.
    bool setRule(const QString& suffix, const QString& address, const QString& seconds)
    {
        m_process.write(QStringLiteral("RULE %1 %2 %3\n").arg(suffix, address, seconds).toUtf8());
        return waitToSay(QStringLiteral("RULED ") + suffix);
    }
    const QStringList& lines()
    {
        m_process.waitForReadyRead(0);
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_lines;
    }
    // Its lines about names ending in `suffix`, since it had said `mark` lines.
    QStringList about(const QString& suffix, int mark = 0)
    {
        const QRegularExpression of(QStringLiteral("^(ASK|ANSWER) (\\S+\\.)?%1 ").arg(QRegularExpression::escape(suffix)));
        return lines().mid(mark).filter(of);
    }

private:
    bool waitToSay(const QString& line)
    {
        return QTest::qWaitFor([&] { return lines().contains(line) || m_process.state() == QProcess::NotRunning; },
                               60000) &&
               m_lines.contains(line);
    }
    QProcess m_process;
    QStringList m_lines;
};

} // namespace testsupport
