#pragma once
// A private RTMP ingest for one test: nginx with its RTMP module on a free loopback port,
// application "live", recording every stream to a temporary folder. Stopped by stop() or the
// destructor. Also runs ffprobe on what arrived.
//
//   RtmpServer rtmp;
//   QVERIFY(rtmp.start());
//   ... push to rtmp.url() ("rtmp://127.0.0.1:PORT/live") with a stream key ...
//   QVERIFY(rtmp.waitForRecording("KEY", 100000));
//   QJsonArray streams = RtmpServer::probe(rtmp.recordingOf("KEY"));

#include <QFileInfoList>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A loopback port that refuses every connection for as long as this object lives: a socket bound
// to it that never listens. A port that was merely free when asked (freePort) can be taken by any
// other process a moment later, and a "refused" address then answers.
class RefusedPort
{
public:
    explicit RefusedPort(int port = 0); // 0: any free port
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const { return m_port; } // 0 when no port could be held
    QString rtmpUrl() const;            // rtmp://127.0.0.1:PORT/live

private:
    int m_fd = -1;
    int m_port = 0;
};

class RtmpServer
{
public:
    RtmpServer() = default;
    ~RtmpServer();
    RtmpServer(const RtmpServer&) = delete;
    RtmpServer& operator=(const RtmpServer&) = delete;

    // Starts nginx and waits until the port accepts connections, for as long as nginx moves. A port of 0
    // picks a free one; a given port (say, the one of a killed server coming back) is tried once.
    bool start(int port = 0);
    void stop();
    // Kills nginx at once, as a crash would (connections drop without a goodbye). Its port is held
    // (refusing) until start() brings it back, so that no other process takes it meanwhile.
    void kill();
    bool isRunning() const;

    int port() const { return m_port; }
    QString url() const; // rtmp://127.0.0.1:PORT/live
    QString recordDir() const;

    // Every recording of a stream key, newest first.
    QFileInfoList recordingsOf(const QString& key) const;
    // The newest recording of a stream key ("" when there is none).
    QString recordingOf(const QString& key) const;
    // Waits until a recording of `key` holds at least `minBytes`, for as long as the recording or
    // nginx moves (given up once both stood still `stillMs`).
    bool waitForRecording(const QString& key, qint64 minBytes, int stillMs = 20000) const;
    // Waits until nginx has closed the recording `file` (its publisher gone, the file written out),
    // for as long as nginx moves.
    bool waitForRecordingClosed(const QString& file, int stillMs = 20000) const;

    // ffprobe's stream list of a file or address: objects with codec_type, codec_name, width,
    // height, r_frame_rate, sample_rate, channels. Empty when ffprobe finds nothing, or its CPU
    // time stood still for `timeoutMs`.
    static QJsonArray probe(const QString& input, int timeoutMs = 20000);
    // A port nothing listens on at the moment of asking.
    static int freePort();

private:
    QTemporaryDir m_dir;
    QProcess m_nginx;
    int m_port = 0;
    std::unique_ptr<RefusedPort> m_held; // the port of a killed server
};
