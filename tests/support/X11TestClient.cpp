/*
 * Drives a separate X11 test client program line by line over its standard input and output.
 * start() launches it, and each request then goes through ask(), which writes one line and returns
 * the one line answered. window() and command() build request lines on top of ask() and read its
 * answer. The destructor ends the client when the test is done.
 */
#include "support/X11TestClient.h"
#include "support/WaitWhileMoving.h"

namespace testsupport {

X11TestClient::X11TestClient() = default;

X11TestClient::~X11TestClient()
{
    // Closing its input first gives the client a chance to end by itself. It is killed only if it
    // has not ended within five seconds.
    if (process_.state() != QProcess::NotRunning) {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool X11TestClient::start()
{
    // Standard error is forwarded, so only standard output carries the answers that ask() reads.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(SOLVEK_X11_TEST_CLIENT), QStringList());
    return testsupport::waitForStarted(process_);
}

QString X11TestClient::ask(const QString& line)
{
    process_.write((line + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(10000);
    // The answer comes once the client has done what was asked, however slowly a loaded machine
    // lets it: the wait fails once the client stood still.
    if (!testsupport::waitForOutput(
            process_, [this] { return process_.canReadLine() || process_.state() != QProcess::Running; }) ||
        !process_.canReadLine())
        return QString();
    return QString::fromUtf8(process_.readLine()).trimmed();
}

unsigned long X11TestClient::window(const QString& title, const QString& cls, const QString& rrggbb, int width,
                                    int height, int x, int y, const QString& flags)
{
    const QString line = QStringLiteral("window %1 %2 %3 %4 %5 %6 %7 %8")
                             .arg(title.isEmpty() ? QStringLiteral("-") : title,
                                  cls.isEmpty() ? QStringLiteral("-") : cls, rrggbb)
                             .arg(width)
                             .arg(height)
                             .arg(x)
                             .arg(y)
                             .arg(flags);
    bool ok = false;
    // The answer is read as hexadecimal. An empty or unparsable answer gives 0.
    const unsigned long id = ask(line).toULong(&ok, 16);
    return ok ? id : 0;
}

bool X11TestClient::command(const QString& verb, unsigned long window)
{
    // The window goes out in hexadecimal, so verb "close" with 255 sends "close 0xff". Only an
    // exact "ok" counts as success.
    return ask(QStringLiteral("%1 0x%2").arg(verb).arg(window, 0, 16)) == QLatin1String("ok");
}

} // namespace testsupport
