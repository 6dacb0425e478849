/*
 * Runs a private PulseAudio server for tests out of the temporary folder m_dir, and feeds it a
 * test tone. start launches the daemon with a unix socket, a microphone source backed by a FIFO
 * and a null sink. It waits until that source can be made the default, then points this process's
 * PULSE_SERVER at the server. feedSine then writes raw audio into the source's FIFO through
 * ffmpeg. stop, which the destructor also runs, ends the feeder before the server.
 */
#include "support/PulseServer.h"
#include "support/WaitWhileMoving.h"

#include <QDir>
#include <QFile>
#include <QThread>

PulseServer::~PulseServer()
{
    stop();
}

QString PulseServer::address() const
{
    // The path matches socket=%1/native in start, so clients reach the same socket the server was
    // told to create.
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("run/native"));
}

bool PulseServer::start()
{
    if (!m_dir.isValid())
        return false;
    const QString run = m_dir.filePath(QStringLiteral("run"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(run);
    QDir().mkpath(home);
    // The runtime folder is limited to its owner, while home keeps its default permissions.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // systemEnvironment would pick up an address exported by an earlier start of this class, so it
    // is dropped and never reaches the new server.
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("pulseaudio.log")));
    // -n: none of the system's configuration, only the modules named here.
    m_server.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1/native").arg(run),
         QStringLiteral("-L"),
         QStringLiteral("module-pipe-source source_name=solvek_mic file=%1/mic.fifo format=s16le rate=44100 "
                        "channels=2 source_properties=device.description=%2")
             .arg(run, QString::fromLatin1(kMicDescription)),
         QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=solvek_out")});
    if (!testsupport::waitForStarted(m_server))
        return false;

    // Until it takes the default source, for as long as it moves: a loaded machine slows its start.
    bool ready = false;
    testsupport::waitWhileMoving(
        [&] {
            // A server that exited ends the wait at once, with ready still false.
            if (m_server.state() != QProcess::Running)
                return true;
            // The socket and the FIFO exist only once their modules have loaded. pactl then proves
            // the server answers, and makes solvek_mic the source that recording clients get by
            // default.
            if (!QFile::exists(run + QStringLiteral("/native")) ||
                !QFile::exists(run + QStringLiteral("/mic.fifo")))
                return false;
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"),
                        {QStringLiteral("-s"), address(), QStringLiteral("set-default-source"),
                         QStringLiteral("solvek_mic")});
            ready = testsupport::waitForFinished(pactl) && pactl.exitStatus() == QProcess::NormalExit &&
                    pactl.exitCode() == 0;
            return ready;
        },
        [&] { return testsupport::processTreeMoving(m_server.processId()); }, testsupport::kStillMs,
        [] { QThread::msleep(50); });
    // Exported into this process's environment, so clients and child processes created afterwards
    // connect to this server.
    if (ready) {
        qputenv("PULSE_SERVER", address().toUtf8());
        return true;
    }
    // A failed start still ends the process, so it does not outlive the attempt.
    stop();
    return false;
}

bool PulseServer::feedSine(double amplitude)
{
    stopFeeder();
    // For amplitude 0.5 the expression is 0.500000*sin(2*PI*440*t), a 440 Hz tone, used on both
    // channels through the | separator of aevalsrc.
    const QString a = QString::number(amplitude, 'f', 6);
    const QString channel = QStringLiteral("%1*sin(2*PI*440*t)").arg(a);
    m_feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -re: in real time, as a microphone would deliver it.
    m_feeder.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-nostdin"), QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("aevalsrc=%1|%1:s=44100").arg(channel), QStringLiteral("-f"),
         QStringLiteral("s16le"), QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-ac"),
         QStringLiteral("2"), QStringLiteral("-y"), m_dir.filePath(QStringLiteral("run/mic.fifo"))});
    // The output format, rate and channel count match the pipe source's settings, so the samples
    // are read as written, and -y lets ffmpeg open the FIFO that already exists. Only the start of
    // ffmpeg is checked, not that audio flows.
    return testsupport::waitForStarted(m_feeder);
}

void PulseServer::stopFeeder()
{
    if (m_feeder.state() != QProcess::NotRunning) {
        // The feeder is killed outright rather than asked to end, since each feedSine starts a new
        // one.
        m_feeder.kill();
        m_feeder.waitForFinished(5000);
    }
}

void PulseServer::stop()
{
    stopFeeder();
    if (m_server.state() != QProcess::NotRunning) {
        // The server gets SIGTERM and 5 s to exit, then SIGKILL and 2 s more.
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
}
