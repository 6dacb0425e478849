// test-label: e2e
// A quit signal to the program as main() starts it (the tour signs in as the demo host, chooses
// the room and starts the broadcast, the program's log going to a file as a service's would):
// while live, SIGTERM ends the program by itself as its own quit does, the broadcast stopped in
// order (the RTMP server's recording reads whole) and the log's last line whole. A second signal
// ends a quit that waits (here for an ingest that holds the handshake) at once.
#include "support/HoldingProxy.h"
#include "support/RtmpServer.h"
#include "support/SimulatorProcess.h"
#include "support/WaitWhileMoving.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace
{
const QString kStreamKey = QStringLiteral("sv10086"); // the tour's room
// How long the tour may stand still (no CPU time, no stream) before a wait on it gives up.
constexpr int kTourStillMs = 60000;

// The log writer's lines of `log` (the engine's and a few others are written straight to the same
// file), the last one possibly cut.
QStringList writerLines(const QByteArray& log)
{
    static const QRegularExpression start(QStringLiteral("^[DWEI] +\\d\\d-\\d\\d \\d\\d::"));
    QStringList lines;
    for (const QByteArray& line : log.split('\n')) {
        if (start.match(QString::fromUtf8(line)).hasMatch())
            lines << QString::fromUtf8(line);
    }
    return lines;
}

// ffprobe reads every packet of `file`; what it says at the error level, and the streams read.
QString readWhole(const QString& file, QStringList* codecs)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                        "stream=codec_name,nb_read_packets", "-of", "json", file});
    if (!testsupport::waitForFinished(p))
        return QStringLiteral("ffprobe did not finish");
    for (const QJsonValue& stream :
         QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("streams").toArray()) {
        if (stream.toObject().value("nb_read_packets").toString().toInt() > 0)
            *codecs << stream.toObject().value("codec_name").toString();
    }
    codecs->sort();
    const QString errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return p.exitCode() != 0 && errors.isEmpty() ? QStringLiteral("ffprobe failed") : errors;
}
} // namespace

class tst_QuitOnSignal : public QObject
{
    Q_OBJECT

    RtmpServer m_rtmp;
    std::unique_ptr<HoldingProxy> m_ingest; // between the room's push address and nginx
    SimulatorProcess m_sim;
    QTemporaryDir m_home;
    QProcess m_tour;

    QString logFile() const { return m_home.filePath("out/solvek.log"); }
    QByteArray log() const
    {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void startTour()
    {
        QFile::remove(logFile());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        m_tour.setProcessEnvironment(env);
        m_tour.setWorkingDirectory(m_home.path());
        m_tour.setProcessChannelMode(QProcess::MergedChannels);
        m_tour.start(SOLVEK_BINARY_DIR "/tools/demo-tour/solvek-demo-tour",
                     {"--out", m_home.filePath("out"), "--hold-live", "3600"});
    }
    bool tourRunning() const { return m_tour.state() == QProcess::Running; }
    void signalTour(int signo) { ::kill(pid_t(m_tour.processId()), signo); }
    QString tourOutput() { return QString::fromUtf8(m_tour.readAll()); }
    // Waits for `done` while the program works (its CPU time moves) or its stream grows: a loaded
    // machine slows its start and its broadcast down; one that hangs stands still.
    bool waitWhileTourWorks(const std::function<bool()>& done)
    {
        const auto progress = [this] {
            qint64 moved = testsupport::processCpuTicks(m_tour.processId());
            for (const QFileInfo& f : m_rtmp.recordingsOf(kStreamKey))
                moved += f.size();
            return moved;
        };
        return testsupport::waitWhileMoving(done, progress, kTourStillMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen" && !qEnvironmentVariableIsEmpty("DISPLAY"),
                 "needs an X display");
        QVERIFY(m_home.isValid());
        QVERIFY(m_rtmp.start());
        m_ingest = std::make_unique<HoldingProxy>(m_rtmp.port());
        QVERIFY(m_ingest->start());
        QVERIFY(m_sim.start({"--rtmp", QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_ingest->port())}));
    }
    void cleanup()
    {
        if (tourRunning()) {
            m_tour.kill();
            m_tour.waitForFinished(10000);
        }
        m_ingest->setHoldMs(0);
    }

    void liveProgramQuitsInOrder()
    {
        const int before = m_rtmp.recordingsOf(kStreamKey).size();
        startTour();
        QVERIFY(testsupport::waitForStarted(m_tour));
        // On air: a recording of its own that grows.
        QVERIFY2(waitWhileTourWorks([&] {
                     const QFileInfoList files = m_rtmp.recordingsOf(kStreamKey);
                     return !tourRunning() || (files.size() > before && files.first().size() >= 300 * 1000);
                 }),
                 qPrintable(tourOutput()));
        QVERIFY2(tourRunning(), qPrintable(tourOutput()));
        const QString recording = m_rtmp.recordingOf(kStreamKey);

        QElapsedTimer quit;
        quit.start();
        signalTour(SIGTERM);
        QVERIFY(testsupport::waitForFinished(m_tour, kTourStillMs));
        qInfo("SIGTERM while live: the program ended after %lld ms", quit.elapsed());
        const QString output = tourOutput();
        QVERIFY2(m_tour.exitStatus() == QProcess::NormalExit,
                 qPrintable("ended by the signal itself\n" + output));

        const QByteArray programLog = log();
        QVERIFY2(programLog.contains("quit on signal 15"), programLog.right(2000).constData());
        // Written out to its last line: whole, from the end of the quit (the main window gone).
        QVERIFY(programLog.endsWith('\n'));
        const QStringList lines = writerLines(programLog);
        static const QRegularExpression whole(
            QStringLiteral("^[DWEI] +\\d\\d-\\d\\d \\d\\d::\\d\\d:\\d\\d\\.\\d{3} "
                           "\\d+-\\d+ .* \\[[^\\]]*:\\d+\\]$"));
        QVERIFY2(!lines.isEmpty() && whole.match(lines.last()).hasMatch(), programLog.right(600).constData());
        QVERIFY2(!lines.filter(QStringLiteral(" LiveMainWindow::~LiveMainWindow() [")).isEmpty(),
                 programLog.right(600).constData());

        // The broadcast was stopped through the engine: the server has the whole stream.
        QVERIFY(m_rtmp.waitForRecordingClosed(recording, 30000));
        QStringList codecs;
        const QString errors = readWhole(recording, &codecs);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QCOMPARE(codecs, QStringList({"aac", "h264"}));
    }

    void secondSignalEndsAWaitingQuitAtOnce()
    {
        // The broadcast's handshake never ends: the quit waits for it, as long as librtmp lets it.
        m_ingest->setHoldMs(120000);
        const int before = m_ingest->connections();
        startTour();
        QVERIFY(testsupport::waitForStarted(m_tour));
        QVERIFY2(waitWhileTourWorks([&] { return !tourRunning() || m_ingest->connections() > before; }),
                 qPrintable(tourOutput()));
        QVERIFY2(tourRunning(), qPrintable(tourOutput()));

        signalTour(SIGTERM);
        // The first one is taken: the program says so (and writes its log out) as its quit begins.
        QVERIFY2(waitWhileTourWorks([&] { return !tourRunning() || log().contains("quit on signal 15"); }),
                 log().right(2000).constData());
        QVERIFY2(tourRunning(), "the quit should still wait for the handshake");
        QElapsedTimer second;
        second.start();
        signalTour(SIGTERM);
        // Were the signal not taken, the quit would end only with the held handshake, normally.
        QVERIFY(testsupport::waitForFinished(m_tour, kTourStillMs));
        qInfo("second SIGTERM: the program ended after %lld ms", second.elapsed());
        QCOMPARE(m_tour.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tour.exitCode(), 128 + SIGTERM);
    }
};

QTEST_GUILESS_MAIN(tst_QuitOnSignal)
#include "tst_QuitOnSignal.moc"
