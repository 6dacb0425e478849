// test-label: e2e
// test-timeout: 2400
// The stream output against a private nginx-rtmp and a UDP listener: what arrives, failures that
// the running output reports later, and raw frames at the push size.
#include "engine/PushStream.h"
#include "support/BusyCores.h"
#include "support/EngineStream.h"
#include "support/FakeTrtcCloud.h"
#include "support/HoldingProxy.h"

#include <obs.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <cstring>

namespace {
QJsonObject streamOf(const QJsonArray& streams, const QString& type)
{
    for (const QJsonValue& s : streams) {
        if (s.toObject().value("codec_type").toString() == type)
            return s.toObject();
    }
    return {};
}

struct Event {
    LiveStreamEvent event;
    int code;
};

// The broadcast stopped right before a new start to the same server and key.
enum EarlierEnd {
    HeldEnd,          // live, and its end held for 3 s as its stop begins
    StoppedHandshake, // stopped in its handshake, held at the ingest until the test lets it go
    EndOutlastsWait,  // live, and its end held past the start's wait, until the new start fails
    // live, and its last packets and close reach the server only once the new start and its
    // first retry have been refused (a relay running behind: the server sees the end late)
    ClosedLateAtServer,
};
} // namespace

class tst_ObsLiveCoreStream : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    ObsLiveCore m_core;
    RtmpServer m_rtmp;
    QList<Event> m_events;
    static inline std::atomic<int> s_holdEndMs{0};
    static inline std::atomic<bool> s_endDone{false};
    // Lets a held end go before its time; set by the next stop report when asked to.
    static inline std::atomic<bool> s_releaseEnd{false};
    static inline std::atomic<bool> s_releaseEndAtStopReport{false};
    static inline std::atomic<int> s_holdFrameMs{0};
    static inline std::atomic<bool> s_frameHeld{false};
    static inline std::atomic<bool> s_frameReleased{false};
    static inline std::atomic<bool> s_holdStopReport{false};
    static inline std::atomic<bool> s_stopReportHeld{false};
    static inline std::atomic<bool> s_stopReportGone{false};
    // A stop report held until the test lets it go (a lost connection reported late).
    static inline std::atomic<bool> s_holdLostReport{false};
    static inline std::atomic<bool> s_lostReportHeld{false};
    static inline std::atomic<bool> s_releaseLostReport{false};

    // What the live control does at a start: video reset to the canvas at 25 fps, then the stream.
    bool startTo(const QString& server, const QString& key)
    {
        return testsupport::startEngineStream(m_core, *m_store, server, key);
    }

    qint64 bytesOf(const QString& key, int* files = nullptr) const
    {
        return testsupport::recordedBytes(m_rtmp, key, files);
    }

    // Holds the current output's end for `ms` (or until s_releaseEnd) on the thread that emits
    // `signal`, once; s_endDone says when the hold is over.
    void holdTheEnd(const char* signal, int ms)
    {
        s_holdEndMs = ms;
        s_endDone = false;
        s_releaseEnd = false;
        signal_handler_connect(obs_output_get_signal_handler(m_core.streamOutput()), signal,
                               [](void*, calldata*) {
                                   if (const int held = s_holdEndMs.exchange(0)) {
                                       QDeadlineTimer until(held);
                                       while (!until.hasExpired() && !s_releaseEnd)
                                           QThread::msleep(5);
                                       s_endDone = true;
                                   }
                               },
                               nullptr);
    }

    // The broadcast's newest recording at `rtmp` reaches `minBytes` while it moves (see
    // testsupport::waitForArrival).
    bool arrives(const RtmpServer& rtmp, const QString& key, qint64 minBytes)
    {
        return testsupport::waitForArrival(rtmp, key, minBytes, [this] { return m_core.streamOutput(); });
    }
    bool arrives(const QString& key, qint64 minBytes) { return arrives(m_rtmp, key, minBytes); }
    // What the server has of `key` grows past `bytes` in a recording after the first `files`.
    bool newRecordingGrows(const RtmpServer& rtmp, const QString& key, qint64 bytes, int files)
    {
        return testsupport::waitWhileMoving(
            [&] {
                int now = 0;
                return testsupport::recordedBytes(rtmp, key, &now) > bytes && now > files;
            },
            testsupport::arrivalProgress(rtmp, key, [this] { return m_core.streamOutput(); }));
    }

    QString serviceUrl() const
    {
        obs_service_t* service = obs_output_get_service(m_core.streamOutput());
        return service ? QString::fromUtf8(obs_service_get_url(service)) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen", "needs an X display");
        m_store = std::make_shared<CDataCenter>(m_dir.filePath("config.ini"));
        // Something to look at on the canvas.
        QVERIFY(testsupport::startEngineWithPicture(m_core, m_store, QDir(m_dir.path()), Qt::darkCyan));
        m_core.core_set_stream_event_handler([this](LiveStreamEvent e, int code) { m_events << Event{e, code}; });
        // Holds one stop report on libobs' output thread when a case asks for it.
        m_core.setOutputReportHook([](const char* signal) {
            if (std::strcmp(signal, "stop") == 0 && s_holdStopReport.exchange(false)) {
                s_stopReportHeld = true;
                QThread::msleep(3000);
                s_stopReportGone = true;
            }
            if (std::strcmp(signal, "stop") == 0 && s_releaseEndAtStopReport.exchange(false))
                s_releaseEnd = true;
            if (std::strcmp(signal, "stop") == 0 && s_holdLostReport.exchange(false)) {
                s_lostReportHeld = true;
                for (int i = 0; i < 6000 && !s_releaseLostReport; ++i)
                    QThread::msleep(5);
            }
        });
        QVERIFY(m_rtmp.start());
    }

    void init() { m_events.clear(); }
    void cleanup() { m_core.stop_stream(); }

    void rtmpPushArrives()
    {
        std::atomic<int> frames{0};
        std::atomic<uint32_t> lineSize{0};
        QVERIFY(startTo(m_rtmp.url(), "KEY1"));
        QCOMPARE(serviceUrl(), m_rtmp.url());
        QVERIFY(arrives("KEY1", 60000));
        // libobs converts raw frames only while a function takes them.
        QVERIFY(!m_core.rawVideoAttached());
        QVERIFY(!m_core.rawAudioAttached());
        RegisterRecvOBSAudioStreamCallback([](void*, uint64_t, audio_data*) {});
        QVERIFY(m_core.rawAudioAttached());
        UnRegisterRecvOBSAudioStreamCallback();
        QVERIFY(!m_core.rawAudioAttached());
        RegisterRecvOBSVideoStreamCallback([&](void*, video_data* frame) {
            ++frames;
            lineSize = frame->linesize[0];
        });
        QVERIFY(m_core.rawVideoAttached());
        // Raw frames come at the push size, one for each frame libobs puts out (25 a second on an
        // idle machine; a loaded one puts out fewer, which says nothing about the bridge).
        obs_video_info ovi = {};
        QVERIFY(obs_get_video_info(&ovi));
        QCOMPARE(ovi.fps_num / ovi.fps_den, 25u);
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0, 30000); // attached on the engine's raw callback thread
        const uint32_t outputBefore = video_output_get_total_frames(obs_get_video());
        const int before = frames;
        QVERIFY(testsupport::waitWhileMoving([&] { return frames - before >= 50; },
                                             [&] { return qint64(frames); }));
        const int delivered = frames - before;
        const int output = int(video_output_get_total_frames(obs_get_video()) - outputBefore);
        UnRegisterRecvOBSVideoStreamCallback();
        QVERIFY(!m_core.rawVideoAttached());
        // The two counters are read a moment apart: a frame or two either way.
        QVERIFY2(qAbs(output - delivered) <= 2, qPrintable(QStringLiteral("%1 delivered, %2 put out").arg(delivered).arg(output)));
        QVERIFY(lineSize >= 640u);
        uint32_t w = 0, h = 0;
        RecvOBSVideoStreamSize(&w, &h);
        QCOMPARE(QSize(int(w), int(h)), QSize(640, 360));

        // On a loaded machine the encoder's first video may follow the audio by seconds, and the
        // recording read then holds audio alone: it is read again as the broadcast moves, until
        // it has H.264 video, the output has sent ten seconds' worth of video frames, or libobs has
        // drawn thirty seconds' worth since.
        QJsonArray streams;
        const uint32_t drawnBefore = obs_get_total_frames();
        QVERIFY(testsupport::waitWhileMoving(
            [&] {
                streams = RtmpServer::probe(m_rtmp.recordingOf("KEY1"));
                return streamOf(streams, "video").value("codec_name").toString() == QLatin1String("h264") ||
                       obs_output_get_total_frames(m_core.streamOutput()) >= 10 * 25 ||
                       obs_get_total_frames() - drawnBefore >= 30 * 25;
            },
            testsupport::arrivalProgress(m_rtmp, "KEY1", [this] { return m_core.streamOutput(); })));
        const QJsonObject video = streamOf(streams, "video");
        const QJsonObject audio = streamOf(streams, "audio");
        QCOMPARE(video.value("codec_name").toString(), QString("h264"));
        QCOMPARE(video.value("width").toInt(), 640);
        QCOMPARE(video.value("height").toInt(), 360);
        QCOMPARE(audio.value("codec_name").toString(), QString("aac"));
        QCOMPARE(audio.value("sample_rate").toString(), QString("44100"));
        QCOMPARE(audio.value("channels").toInt(), 2);

        // Pause stops the output; resume starts it afresh.
        QVERIFY(m_core.pause_stream(true));
        QTRY_VERIFY_WITH_TIMEOUT(!obs_output_active(m_core.streamOutput()), 30000);
        QVERIFY(m_core.pause_stream(false));
        QTRY_VERIFY_WITH_TIMEOUT(obs_output_active(m_core.streamOutput()), 30000);
        m_core.stop_stream();
        m_core.stop_stream(); // twice is harmless
        QVERIFY(!m_core.streamOutput());
        QVERIFY(!m_core.start_stream());
        QVERIFY(m_events.isEmpty()); // a stop asked for is not reported
    }

    void pauseAndStopWorkAtAnyMomentAfterStart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("holdMs"); // how long the ingest holds the handshake
        QTest::addColumn<bool>("waitUntilLive");
        QTest::addColumn<bool>("stop");
        QTest::newRow("pause while connecting") << "HOLDPAUSE" << 3000 << false << false;
        QTest::newRow("pause once live") << "LIVEPAUSE" << 0 << true << false;
        // Held far longer than a stop may take: a stop that waits for the handshake shows.
        QTest::newRow("stop while connecting") << "HOLDSTOP" << 20000 << false << true;
    }

    void pauseAndStopWorkAtAnyMomentAfterStart()
    {
        QFETCH(QString, key);
        QFETCH(int, holdMs);
        QFETCH(bool, waitUntilLive);
        QFETCH(bool, stop);
        HoldingProxy proxy(m_rtmp.port());
        QVERIFY(proxy.start());
        proxy.setHoldMs(holdMs);
        QVERIFY(startTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(proxy.port()), key));
        if (waitUntilLive) {
            QVERIFY(arrives(key, 20000));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(proxy.connections() == 1, 10000);
            QVERIFY(!obs_output_active(m_core.streamOutput()));
        }

        QElapsedTimer stall;
        stall.start();
        if (stop)
            m_core.stop_stream();
        else
            QVERIFY(m_core.pause_stream(true));
        QVERIFY2(stall.elapsed() < 5000, qPrintable(QStringLiteral("GUI thread held %1 ms").arg(stall.elapsed())));
        if (stop) {
            QVERIFY(!m_core.streamOutput());
        } else {
            QVERIFY(m_core.streamOutput());
            QTRY_VERIFY_WITH_TIMEOUT(!obs_output_active(m_core.streamOutput()), 30000);
        }

        // Past the hold, whatever an ended output still sends would have arrived; nothing does.
        QTest::qWait(stop ? 1000 : holdMs + 1500);
        const qint64 atPause = bytesOf(key);
        QTest::qWait(2000);
        QCOMPARE(bytesOf(key), atPause);
        if (!waitUntilLive) // at most the ingest's file header, where a broadcast would be 100s of kB
            QVERIFY2(atPause < 50000, qPrintable(QString::number(atPause)));
        QVERIFY(m_events.isEmpty()); // an end asked for is not reported
        if (stop)
            return;

        proxy.setHoldMs(0);
        int filesBefore = 0;
        bytesOf(key, &filesBefore);
        QVERIFY(m_core.pause_stream(false));
        QTRY_VERIFY_WITH_TIMEOUT(obs_output_active(m_core.streamOutput()), 30000);
        QVERIFY(newRecordingGrows(m_rtmp, key, atPause + 20000, filesBefore));
        QVERIFY(m_events.isEmpty());
    }

    void pauseResumeAndStopNeverWaitForTheOutputsEnd_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("pause and resume") << false;
        QTest::newRow("stop") << true;
    }

    // The end of an output can take seconds: its sender flushes into a slow ingest, its encoders
    // drain on a loaded machine. libobs makes a start of the same output, and its release, wait for
    // that end. None of it may hold the GUI thread: each call returns while the end is still held
    // up, and the resumed broadcast arrives once it is over.
    void pauseResumeAndStopNeverWaitForTheOutputsEnd()
    {
        QFETCH(bool, stop);
        const QString key = stop ? QStringLiteral("SLOWENDSTOP") : QStringLiteral("SLOWENDRESUME");
        QVERIFY(startTo(m_rtmp.url(), key));
        QVERIFY(arrives(key, 20000));
        holdTheEnd("deactivate", 8000);
        if (stop) {
            m_core.stop_stream();
            QVERIFY2(!s_endDone, "the stop waited for the end of the output");
            QVERIFY(!m_core.streamOutput());
            QTRY_VERIFY_WITH_TIMEOUT(s_endDone, 30000);
            QVERIFY(m_events.isEmpty());
            return;
        }
        int filesBefore = 0;
        bytesOf(key, &filesBefore);
        QVERIFY(m_core.pause_stream(true));
        QVERIFY(m_core.pause_stream(false));
        QVERIFY2(!s_endDone, "the resume waited for the end of the paused output");
        QTRY_VERIFY_WITH_TIMEOUT(s_endDone, 30000);
        QVERIFY(newRecordingGrows(m_rtmp, key, 0, filesBefore));
        QVERIFY(arrives(key, 20000));
        QVERIFY(m_events.isEmpty());
    }

    void aStartRightAfterAStopWaitsForTheLastConnection_data()
    {
        QTest::addColumn<int>("earlier");
        QTest::newRow("held end") << int(HeldEnd);
        QTest::newRow("stop during the handshake") << int(StoppedHandshake);
        QTest::newRow("end outlasts the wait, refused start goes again") << int(EndOutlastsWait);
        QTest::newRow("server sees the end late, refused start goes again") << int(ClosedLateAtServer);
    }

    // The host stops and at once starts again under the same key. A stopped broadcast that is still
    // connected sends what it has first (slow on a loaded machine), and the server refuses a second
    // publisher of a key: the new start goes out once the old connection has closed, and a start
    // refused because the old one still published goes again once it has. One stopped in its
    // handshake never published: the new start goes out at once (the wait is made endless here, so
    // a start that waited for it would never arrive), and the old handshake, let go later, does
    // not disturb it. A server may see the old connection close only after it has closed here: a
    // start refused then goes again too. The new broadcast arrives, and nothing is reported. The
    // retries' limit is made endless where the old end is held: however long a loaded machine
    // takes to close it once let go, the start must go again once it has.
    void aStartRightAfterAStopWaitsForTheLastConnection()
    {
        QFETCH(int, earlier);
        const QString key = QStringLiteral("STOPSTART%1").arg(earlier);
        HoldingProxy proxy(m_rtmp.port());
        QVERIFY(proxy.start());
        // Through the relay in every row: the old and the new start go to the same server.
        const QString server = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(proxy.port());
        if (earlier == StoppedHandshake)
            proxy.setHoldMs(600000);
        QVERIFY(startTo(server, key));
        if (earlier == StoppedHandshake) {
            QTRY_VERIFY_WITH_TIMEOUT(proxy.connections() == 1, 30000);
            QVERIFY(!obs_output_active(m_core.streamOutput()));
            m_core.setEarlierEndLimit(3600000);
        } else {
            QVERIFY(arrives(key, 20000));
        }
        if (earlier == HeldEnd)
            holdTheEnd("stopping", 3000);
        if (earlier == EndOutlastsWait) {
            holdTheEnd("stopping", 60000);
            m_core.setEarlierEndLimit(3000);
            m_core.setRefusalRetryLimit(3600000);
            s_releaseEndAtStopReport = true; // the new start's failure lets the old end go
        }
        if (earlier == ClosedLateAtServer) {
            proxy.holdSending();
            m_core.setRefusalRetryLimit(3600000);
        }
        QSet<QString> before;
        for (const QFileInfo& f : m_rtmp.recordingsOf(key))
            before << f.fileName();
        m_core.stop_stream();
        proxy.setHoldMs(0);
        QVERIFY(startTo(server, key));
        if (earlier == HeldEnd || earlier == EndOutlastsWait)
            QVERIFY2(!s_endDone, "the start waited on the window's thread");
        // A recording of the new broadcast fills (a refused publisher may leave an empty one), or
        // the start is reported failed.
        const auto newArrived = [&] {
            for (const QFileInfo& f : m_rtmp.recordingsOf(key)) {
                if (!before.contains(f.fileName()) && f.size() >= 20000)
                    return true;
            }
            return false;
        };
        const auto progress =
            testsupport::arrivalProgress(m_rtmp, key, [this] { return m_core.streamOutput(); });
        const bool arrived = testsupport::waitWhileMoving(
            [&] {
                // The old broadcast's end reaches the server once the start and its first retry
                // were refused: the old connection, the two refused and the next retry's.
                if (earlier == ClosedLateAtServer && proxy.closesHeld() > 0 && proxy.connections() >= 4)
                    proxy.releaseSending();
                return newArrived() || !m_events.isEmpty();
            },
            // The refused starts' connections count as movement too.
            [&] { return progress() + qint64(proxy.connections()) * (qint64(1) << 50); },
            earlier == EndOutlastsWait ? 60000 : testsupport::kStillMs);
        m_core.setEarlierEndLimit(ObsLiveCore::kEarlierEndLimitMs);
        m_core.setRefusalRetryLimit(ObsLiveCore::kEarlierEndLimitMs);
        s_releaseEndAtStopReport = false;
        s_releaseEnd = true;
        proxy.releaseSending();
        QVERIFY(arrived);
        QVERIFY2(m_events.isEmpty(), qPrintable(QStringLiteral("reported: event %1 code %2")
                                                    .arg(int(m_events.first().event))
                                                    .arg(m_events.first().code)));
        QVERIFY(obs_output_active(m_core.streamOutput()));
        if (earlier == HeldEnd || earlier == EndOutlastsWait)
            QTRY_VERIFY_WITH_TIMEOUT(s_endDone, 30000);
        if (earlier == ClosedLateAtServer)
            QVERIFY2(proxy.connections() >= 4,
                     "the start was not refused twice: the old end reached the server in time");
        if (earlier == StoppedHandshake) {
            // On air while the old handshake is still held; let go now, it finds the key taken.
            QCOMPARE(proxy.passedOn(), 1);
            proxy.releaseHeld();
            QTRY_VERIFY_WITH_TIMEOUT(proxy.passedOn() == 2, 30000);
            const qint64 now = QFileInfo(m_rtmp.recordingOf(key)).size();
            QVERIFY(testsupport::waitWhileMoving(
                [&] { return QFileInfo(m_rtmp.recordingOf(key)).size() > now + 20000; },
                testsupport::arrivalProgress(m_rtmp, key, [this] { return m_core.streamOutput(); })));
            QVERIFY(m_events.isEmpty());
            QVERIFY(obs_output_active(m_core.streamOutput()));
        }
        m_core.stop_stream(); // before the relay goes
    }

    // Every start resets the video to the push settings; a reset to what already runs must not
    // rebuild the video pipeline (on the window's thread) while one that changes something does.
    void resetToTheRunningVideoKeepsThePipeline()
    {
        QVERIFY(startTo(m_rtmp.url(), "SAMEVIDEO"));
        QTRY_VERIFY_WITH_TIMEOUT(video_output_get_total_frames(obs_get_video()) > 10, 30000);
        m_core.stop_stream();
        const uint32_t before = video_output_get_total_frames(obs_get_video());
        QCOMPARE(m_core.core_reset_video(m_store->screenWidth, m_store->screenHeight, m_store->screenWidth,
                                         m_store->screenHeight, 25),
                 0);
        QVERIFY(video_output_get_total_frames(obs_get_video()) >= before);
        // An active output makes libobs refuse a reset: wait for the stopped one to end.
        QTRY_VERIFY_WITH_TIMEOUT(m_core.core_reset_video(m_store->screenWidth, m_store->screenHeight,
                                                         m_store->screenWidth, m_store->screenHeight, 30) == 0,
                                 30000);
        obs_video_info ovi = {};
        QVERIFY(obs_get_video_info(&ovi));
        QCOMPARE(ovi.fps_num, 30u);
        QVERIFY(video_output_get_total_frames(obs_get_video()) < before);
        QCOMPARE(m_core.core_reset_video(m_store->screenWidth, m_store->screenHeight, m_store->screenWidth,
                                         m_store->screenHeight, 25),
                 0);
    }

    // libobs takes the raw frame callbacks away only between two frames, and its encoders encode
    // inside a frame (seconds on a loaded machine): a stop must not wait for a frame in progress,
    // here one that a slow consumer of raw frames holds up.
    void stopNeverWaitsForAFrameInProgress()
    {
        s_holdFrameMs = 0;
        s_frameHeld = false;
        s_frameReleased = false;
        RegisterRecvOBSVideoStreamCallback([](void*, video_data*) {
            if (const int ms = s_holdFrameMs.exchange(0)) {
                s_frameHeld = true;
                QThread::msleep(ulong(ms));
                s_frameReleased = true;
            }
        });
        QVERIFY(startTo(m_rtmp.url(), "HELDFRAME"));
        s_holdFrameMs = 8000;
        QTRY_VERIFY_WITH_TIMEOUT(s_frameHeld, 30000);
        m_core.stop_stream();
        QVERIFY2(!s_frameReleased, "the stop waited for the frame in progress");
        QTRY_VERIFY_WITH_TIMEOUT(s_frameReleased, 30000);
        UnRegisterRecvOBSVideoStreamCallback();
        QVERIFY(m_events.isEmpty());
    }

    void refusedAddressIsReportedThenTheNextStartGoesToTheNewAddress()
    {
        const RefusedPort refused;
        QVERIFY(refused.port() != 0);
        QVERIFY(startTo(refused.rtmpUrl(), "OLD")); // the connect thread exists: the start looks fine
        QTRY_VERIFY_WITH_TIMEOUT(!m_events.isEmpty(), 30000);
        QCOMPARE(int(m_events.last().event), int(LiveStreamEvent::Stopped));
        QCOMPARE(m_events.last().code, OBS_OUTPUT_CONNECT_FAILED);

        // No stop_stream in between, as after a failed start.
        QVERIFY(startTo(m_rtmp.url(), "NEW"));
        QCOMPARE(serviceUrl(), m_rtmp.url());
        QVERIFY(arrives("NEW", 20000));
    }

    // A start to a refused address whose stop report is held on libobs' thread, and a new
    // broadcast started meanwhile: the window's thread does not wait for that report, and the
    // report, coming late, is the old broadcast's, not the new one's.
    void aLateStopOfTheOldOutputNeverReachesTheNewBroadcast()
    {
        s_stopReportHeld = false;
        s_stopReportGone = false;
        s_holdStopReport = true;
        const RefusedPort refused;
        QVERIFY(refused.port() != 0);
        QVERIFY(startTo(refused.rtmpUrl(), "HELDSTOP"));
        QTRY_VERIFY_WITH_TIMEOUT(s_stopReportHeld, 30000);

        QElapsedTimer held;
        held.start();
        QVERIFY(startTo(m_rtmp.url(), "AFTERHELDSTOP"));
        QVERIFY2(held.elapsed() < 1500, qPrintable(QStringLiteral("window's thread held %1 ms").arg(held.elapsed())));
        QVERIFY(!s_stopReportGone);
        QTRY_VERIFY_WITH_TIMEOUT(s_stopReportGone, 10000);
        QVERIFY(arrives("AFTERHELDSTOP", 20000));
        QTest::qWait(500);
        QVERIFY(m_events.isEmpty());
        QVERIFY(obs_output_active(m_core.streamOutput()));
    }

    void lostServerEndsInAStopAfterTheRetries_data()
    {
        QTest::addColumn<bool>("slowEnd");
        QTest::newRow("prompt end of the lost broadcast") << false;
        // The end of the lost output held up past the retry delay (as on a loaded machine): it
        // is still ending when the retry is due, and the retry must still happen.
        QTest::newRow("end outlasts the retry delay") << true;
    }

    void lostServerEndsInAStopAfterTheRetries()
    {
        QFETCH(bool, slowEnd);
        RtmpServer own;
        QVERIFY(own.start());
        m_core.setReconnectSettings(1, 1);
        QVERIFY(startTo(own.url(), "GONE"));
        // The lost output announces the end of its data capture while it still counts as active;
        // holding it there for 2.5 s stands for a slow end.
        s_holdEndMs = slowEnd ? 2500 : 0;
        signal_handler_connect(obs_output_get_signal_handler(m_core.streamOutput()), "deactivate",
                               [](void*, calldata*) { QThread::msleep(ulong(s_holdEndMs.exchange(0))); }, nullptr);
        QVERIFY(arrives(own, "GONE", 20000));
        own.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!m_events.isEmpty(), 30000);
        QCOMPARE(int(m_events.first().event), int(LiveStreamEvent::Reconnecting));
        QTRY_VERIFY_WITH_TIMEOUT(m_events.last().event == LiveStreamEvent::Stopped, 30000);
        QVERIFY(m_events.last().code != 0);
        m_core.setReconnectSettings(ObsLiveCore::kReconnectRetries, ObsLiveCore::kReconnectDelaySec);
    }

    // The server goes away while live, and its lost connection is reported only after the host
    // has paused (held on libobs' thread until then). The pause holds: no retry, no event, nothing
    // more at the server, which is back by then; the host's resume puts the broadcast on air.
    void aPauseHoldsAgainstALostConnectionReportedAfterIt()
    {
        RtmpServer own;
        QVERIFY(own.start());
        m_core.setReconnectSettings(ObsLiveCore::kReconnectRetries, 1);
        QVERIFY(startTo(own.url(), "PAUSELOST"));
        QVERIFY(arrives(own, "PAUSELOST", 20000));
        s_lostReportHeld = false;
        s_releaseLostReport = false;
        s_holdLostReport = true;
        own.kill();
        QTRY_VERIFY_WITH_TIMEOUT(s_lostReportHeld, 30000);
        QVERIFY(own.start(own.port())); // a retry would find it
        QVERIFY(m_core.pause_stream(true));
        s_releaseLostReport = true;
        QTRY_VERIFY_WITH_TIMEOUT(!obs_output_active(m_core.streamOutput()), 30000);
        int files = 0;
        const qint64 bytes = testsupport::recordedBytes(own, "PAUSELOST", &files);
        QTest::qWait(4000); // the retry delay, a connection and some frames, several times over
        int filesAfter = 0;
        const qint64 bytesAfter = testsupport::recordedBytes(own, "PAUSELOST", &filesAfter);
        QVERIFY2(filesAfter == files && bytesAfter == bytes,
                 qPrintable(QStringLiteral("paused, and the server got %1 more bytes in %2 more recordings")
                                .arg(bytesAfter - bytes)
                                .arg(filesAfter - files)));
        QVERIFY(!obs_output_active(m_core.streamOutput()));
        QVERIFY2(m_events.isEmpty(),
                 qPrintable(QStringLiteral("%1 events while paused").arg(m_events.size())));

        QVERIFY(m_core.pause_stream(false));
        QVERIFY(newRecordingGrows(own, "PAUSELOST", bytes + 20000, files));
        testsupport::recordedBytes(own, "PAUSELOST", &filesAfter);
        QCOMPARE(filesAfter, files + 1);
        m_core.setReconnectSettings(ObsLiveCore::kReconnectRetries, ObsLiveCore::kReconnectDelaySec);
    }

    // The same without a held report: the host pauses at the moment the server dies, on a machine
    // whose cores are all busy, a few times over.
    void aPauseAsTheServerDiesHolds()
    {
        m_core.setReconnectSettings(ObsLiveCore::kReconnectRetries, 1);
        BusyCores load;
        for (int run = 0; run < 5; ++run) {
            m_events.clear();
            RtmpServer own;
            QVERIFY(own.start());
            const QString key = QStringLiteral("PAUSEDIES%1").arg(run);
            QVERIFY(startTo(own.url(), key));
            QVERIFY(arrives(own, key, 20000));
            QTest::qWait(run * 40); // the pause a little later each time
            own.kill();
            QVERIFY(m_core.pause_stream(true));
            QVERIFY(own.start(own.port()));
            QTRY_VERIFY_WITH_TIMEOUT(!obs_output_active(m_core.streamOutput()), 30000);
            int files = 0;
            const qint64 bytes = testsupport::recordedBytes(own, key, &files);
            QTest::qWait(3000);
            int filesAfter = 0;
            const qint64 bytesAfter = testsupport::recordedBytes(own, key, &filesAfter);
            QVERIFY2(filesAfter == files && bytesAfter == bytes,
                     qPrintable(QStringLiteral(
                                    "run %1: paused, and the server got %2 more bytes in %3 more recordings")
                                    .arg(run)
                                    .arg(bytesAfter - bytes)
                                    .arg(filesAfter - files)));
            QVERIFY(!obs_output_active(m_core.streamOutput()));
            QVERIFY2(
                m_events.isEmpty(),
                qPrintable(QStringLiteral("run %1: %2 events while paused").arg(run).arg(m_events.size())));
            m_core.stop_stream();
        }
        m_core.setReconnectSettings(ObsLiveCore::kReconnectRetries, ObsLiveCore::kReconnectDelaySec);
    }

    void serverBackInTimeResumesTheBroadcast()
    {
        RtmpServer own;
        QVERIFY(own.start());
        m_core.setReconnectSettings(ObsLiveCore::kReconnectRetries, 1);
        QVERIFY(startTo(own.url(), "BACK"));
        QVERIFY(arrives(own, "BACK", 20000));
        const QString first = own.recordingOf("BACK");
        own.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!m_events.isEmpty(), 30000);
        QCOMPARE(int(m_events.first().event), int(LiveStreamEvent::Reconnecting));
        QVERIFY(own.start(own.port()));
        QTRY_VERIFY_WITH_TIMEOUT(m_events.last().event == LiveStreamEvent::Reconnected, 60000);
        for (const Event& e : qAsConst(m_events))
            QVERIFY(e.event != LiveStreamEvent::Stopped);
        QTRY_VERIFY_WITH_TIMEOUT(own.recordingOf("BACK") != first, 20000);
        QVERIFY(arrives(own, "BACK", 20000));
        m_core.setReconnectSettings(ObsLiveCore::kReconnectRetries, ObsLiveCore::kReconnectDelaySec);
    }

    void addressWithoutKeyGoesOutAsMpegTs()
    {
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QByteArray received;
        connect(&listener, &QUdpSocket::readyRead, this, [&] {
            while (listener.hasPendingDatagrams()) {
                QByteArray d(int(listener.pendingDatagramSize()), 0);
                listener.readDatagram(d.data(), d.size());
                received += d;
            }
        });
        const QString server = QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(listener.localPort());
        QVERIFY(startTo(server, QString()));
        QCOMPARE(QString::fromUtf8(obs_output_get_id(m_core.streamOutput())), QString("ffmpeg_mpegts_muxer"));
        QVERIFY(testsupport::waitWhileMoving([&] { return received.size() > 200000; },
                                             [&] { return qint64(received.size()); }));
        m_core.stop_stream();
        QFile ts(m_dir.filePath("received.ts"));
        QVERIFY(ts.open(QIODevice::WriteOnly));
        ts.write(received);
        ts.close();
        const QJsonArray streams = RtmpServer::probe(ts.fileName());
        QCOMPARE(streamOf(streams, "video").value("codec_name").toString(), QString("h264"));
        QCOMPARE(streamOf(streams, "audio").value("codec_name").toString(), QString("aac"));
    }

    void coHostBroadcastSendsRawFramesWithoutTheOutput()
    {
        // A co-host start: the real-time room gets the canvas as custom capture; the output is never
        // started. Stops before it (twice, too) must not keep libobs from delivering raw frames.
        m_core.stop_stream();
        m_core.stop_stream();
        FakeTrtcCloud cloud;
        PushStream push;
        m_store->streamQuality = 0;
        m_store->pushKey = QStringLiteral("KEY");
        push.initTrtcPushVideo();
        RegisterRecvOBSVideoStreamCallback([&push](void*, video_data* frame) { push.sendCustomVideo(frame); });
        RegisterRecvOBSAudioStreamCallback([&push](void*, uint64_t, audio_data* data) { push.sendCustomAudio(data); });
        QVERIFY(m_core.core_init_stream());
        QVERIFY(m_core.core_init_stream()); // a second set replaces the first: still one registration
        QVERIFY(testsupport::waitWhileMoving(
            [&] { return cloud.videoFrames() >= 10 && cloud.audioFrames() >= 10; },
            [&] { return qint64(cloud.videoFrames()) + cloud.audioFrames(); }));
        QCOMPARE(cloud.lastVideoData().size(), 640 * 360 * 3 / 2);
        QCOMPARE(cloud.lastAudioFrame().length % 4, 0u);
        QVERIFY(!obs_output_active(m_core.streamOutput()));
        UnRegisterRecvOBSVideoStreamCallback();
        UnRegisterRecvOBSAudioStreamCallback();
        m_core.stop_stream();
        const int sent = cloud.videoFrames();
        QTest::qWait(200);
        QCOMPARE(cloud.videoFrames(), sent);
    }

    void cleanupTestCase()
    {
        m_core.core_shutdown();
        QCOMPARE(bnum_allocs(), 0L);
        LiveCore::set_instance(nullptr);
        CDataCenter::setInstanceForTesting(nullptr);
    }
};

QTEST_MAIN(tst_ObsLiveCoreStream)
#include "tst_ObsLiveCoreStream.moc"
