// test-label: engine
// Video resets against outputs that can still begin data capture: a reset frees the video that
// the encoders and the output were bound to, so it must wait for an output still connecting on its
// way out and for a raw callback removal still queued, and a start waiting for it waits a bounded
// time. A broadcast keeps its own video: a reset asked while it is live or paused (the share
// set-up asks for one) is refused, and the resumed stream goes out as the start set it. Each case
// drives the moment by hand (the holding proxy keeps the handshake open; a raw frame consumer
// keeps a frame in progress).
#include "support/EngineStream.h"
#include "support/HoldingProxy.h"

#include <obs.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

class tst_ObsLiveCoreVideoReset : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    ObsLiveCore m_core;
    RtmpServer m_rtmp;
    struct Event {
        LiveStreamEvent event;
        int code;
    };
    QList<Event> m_events;
    static inline std::atomic<int> s_holdFrameMs{0};
    static inline std::atomic<bool> s_frameHeld{false};

    int resetTo(int fps)
    {
        return m_core.core_reset_video(m_store->screenWidth, m_store->screenHeight, m_store->screenWidth,
                                       m_store->screenHeight, fps);
    }

    static uint32_t runningFps()
    {
        obs_video_info ovi = {};
        return obs_get_video_info(&ovi) ? ovi.fps_num / ovi.fps_den : 0;
    }

    bool startTo(const QString& server, const QString& key, int fps)
    {
        return testsupport::startEngineStream(m_core, *m_store, server, key, fps);
    }

    qint64 bytesOf(const QString& key, int* files = nullptr) const
    {
        return testsupport::recordedBytes(m_rtmp, key, files);
    }

    // The running output and its encoder are bound to the video libobs runs now.
    bool boundToTheCurrentVideo() const
    {
        obs_output_t* output = m_core.streamOutput();
        if (!output)
            return false;
        obs_encoder_t* encoder = obs_output_get_video_encoder(output);
        return encoder && obs_encoder_video(encoder) == obs_get_video() && obs_output_video(output) == obs_get_video();
    }

    // Every recording of `key` in the order it was made, probed: "WxH rate" of its video.
    QStringList recordedVideo(const QString& key) const
    {
        QFileInfoList files =
            QDir(m_rtmp.recordDir()).entryInfoList({key + QStringLiteral("*.flv")}, QDir::Files, QDir::Time | QDir::Reversed);
        QStringList shapes;
        for (const QFileInfo& f : files) {
            for (const QJsonValue& v : RtmpServer::probe(f.filePath())) {
                const QJsonObject s = v.toObject();
                if (s.value("codec_type").toString() == "video")
                    shapes << QStringLiteral("%1x%2 %3")
                                  .arg(s.value("width").toInt())
                                  .arg(s.value("height").toInt())
                                  .arg(s.value("r_frame_rate").toString());
            }
        }
        return shapes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen", "needs an X display");
        m_store = std::make_shared<CDataCenter>(m_dir.filePath("config.ini"));
        QVERIFY(testsupport::startEngineWithPicture(m_core, m_store, QDir(m_dir.path()), Qt::darkMagenta));
        m_core.core_set_stream_event_handler([this](LiveStreamEvent e, int code) { m_events << Event{e, code}; });
        QVERIFY(m_rtmp.start());
    }

    void init() { m_events.clear(); }

    void cleanup()
    {
        m_core.setStartWaitLimit(ObsLiveCore::kStartWaitLimitMs);
        m_core.stop_stream();
        // Every case starts at 25 fps.
        QTRY_VERIFY_WITH_TIMEOUT(resetTo(25) == 0 && runningFps() == 25u, 30000);
    }

    // A broadcast stopped while its handshake is held, then a reset (as a start right after does):
    // the retired output would begin data capture on the freed video once the handshake ends. The
    // reset waits for it, off the window's thread, and the next broadcast goes out on the new
    // video. Also a start right after the stop, which waits for the reset put off.
    void resetWaitsForAnOutputStillConnecting_data()
    {
        QTest::addColumn<bool>("startRightAway");
        QTest::newRow("stop, reset") << false;
        QTest::newRow("stop, start with a reset") << true;
    }

    void resetWaitsForAnOutputStillConnecting()
    {
        QFETCH(bool, startRightAway);
        const QString held = startRightAway ? QStringLiteral("HELDSTART") : QStringLiteral("HELDRESET");
        const QString next = startRightAway ? QStringLiteral("AFTERSTART") : QStringLiteral("AFTERRESET");
        HoldingProxy proxy(m_rtmp.port());
        QVERIFY(proxy.start());
        proxy.setHoldMs(3000);
        QVERIFY(startTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(proxy.port()), held, 25));
        QTRY_VERIFY_WITH_TIMEOUT(proxy.connections() == 1, 10000);
        QVERIFY(!obs_output_active(m_core.streamOutput()));

        QElapsedTimer stall;
        stall.start();
        m_core.stop_stream();
        video_t* before = obs_get_video();
        if (startRightAway) {
            QVERIFY(startTo(m_rtmp.url(), next, 30));
        } else {
            QCOMPARE(resetTo(30), OBS_VIDEO_CURRENTLY_ACTIVE);
        }
        QVERIFY2(stall.elapsed() < 2000, qPrintable(QStringLiteral("window's thread held %1 ms").arg(stall.elapsed())));
        QCOMPARE(obs_get_video(), before); // not freed while the old output can still begin
        QCOMPARE(runningFps(), 25u);

        // Once the handshake is over, the old output ends and the reset goes through by itself.
        QTRY_COMPARE_WITH_TIMEOUT(runningFps(), 30u, 30000);
        if (!startRightAway)
            QVERIFY(startTo(m_rtmp.url(), next, 30));
        QVERIFY(boundToTheCurrentVideo());
        QVERIFY(testsupport::waitForArrival(m_rtmp, next, 20000, [this] { return m_core.streamOutput(); }));
        QTRY_VERIFY_WITH_TIMEOUT(obs_output_active(m_core.streamOutput()), 30000);
        QVERIFY(boundToTheCurrentVideo());
        // The stopped broadcast sent no more than the ingest's file header and a first packet.
        QVERIFY2(bytesOf(held) < 50000, qPrintable(QString::number(bytesOf(held))));
        QVERIFY(m_events.isEmpty());
    }

    // A broadcast on a canvas smaller than the screen, at 25 fps. The host sets up a desktop share
    // while live (a reset to the screen at the settings' 30 fps), pauses, sets it up again, and
    // resumes: both parts of the stream at the server have the push size and 25 fps. Once the
    // broadcast is over a reset goes through again.
    void aBroadcastKeepsItsVideoThroughAShareAndAPause()
    {
        const int sw = m_store->screenWidth, sh = m_store->screenHeight;
        const int cw = (sw / 2) & ~3, ch = (sh / 2) & ~1; // not the screen's size
        const StreamQualitySize push = streamQualitySize(m_store->streamQuality);
        const QString expected = QStringLiteral("%1x%2 25/1").arg(push.width).arg(push.height);
        m_store->liveFps = 30;
        QTRY_COMPARE_WITH_TIMEOUT(m_core.core_reset_video(sw, sh, cw, ch, 25), 0, 30000);
        m_store->pushServer = m_rtmp.url();
        m_store->pushKey = QStringLiteral("KEEPVIDEO");
        QVERIFY(m_core.core_init_stream());
        QVERIFY(m_core.set_stream_parameters(m_rtmp.url().toUtf8().constData(), "KEEPVIDEO", 2500, 160));
        QVERIFY(m_core.start_stream());
        QVERIFY(testsupport::waitForArrival(m_rtmp, "KEEPVIDEO", 20000,
                                            [this] { return m_core.streamOutput(); }));

        QVERIFY(m_core.core_create_monitor_source("desktop source")); // the share's reset is refused
        QVERIFY(m_core.pause_stream(true));
        QCOMPARE(m_core.core_reset_video(sw, sh, sw, sh, 30), OBS_VIDEO_CURRENTLY_ACTIVE);
        // The paused output ends; nothing put off may reach the video meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(m_core.videoGate().isOpen(), 30000);
        QTest::qWait(1000);
        QVERIFY(!m_core.videoResetPending());
        QCOMPARE(runningFps(), 25u);

        int filesBefore = 0;
        bytesOf("KEEPVIDEO", &filesBefore);
        QVERIFY(m_core.pause_stream(false));
        const auto progress =
            testsupport::arrivalProgress(m_rtmp, "KEEPVIDEO", [this] { return m_core.streamOutput(); });
        QVERIFY(testsupport::waitWhileMoving(
            [&] {
                int files = 0;
                return bytesOf("KEEPVIDEO", &files) > 0 && files > filesBefore;
            },
            progress));
        QVERIFY(testsupport::waitForArrival(m_rtmp, "KEEPVIDEO", 20000,
                                            [this] { return m_core.streamOutput(); }));
        QVERIFY(boundToTheCurrentVideo());
        m_core.stop_stream();
        const QStringList parts = recordedVideo("KEEPVIDEO");
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts, (QStringList{expected, expected}));
        QVERIFY(m_events.isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(m_core.core_reset_video(sw, sh, sw, sh, 30), 0, 30000);
        QCOMPARE(runningFps(), 30u);
    }

    // A start that waits for a reset put off by an earlier output still in its handshake (an
    // ingest that stopped answering) ends as a failed start once the wait is over the engine's
    // bound, long before that output is done; a stop or a pause meanwhile voids it.
    void aStartWaitingForTheVideoIsBounded_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << QString();
        QTest::newRow("stop") << QStringLiteral("stop");
        QTest::newRow("pause") << QStringLiteral("pause");
    }

    void aStartWaitingForTheVideoIsBounded()
    {
        QFETCH(QString, meanwhile);
        HoldingProxy proxy(m_rtmp.port());
        QVERIFY(proxy.start());
        proxy.setHoldMs(15000);
        QVERIFY(startTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(proxy.port()), "SILENT", 25));
        QTRY_VERIFY_WITH_TIMEOUT(proxy.connections() == 1, 10000);
        m_core.stop_stream();

        m_core.setStartWaitLimit(2000);
        QElapsedTimer waited;
        waited.start();
        const QString key = QStringLiteral("PARKED_") + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(startTo(m_rtmp.url(), key, 30)); // waits for the reset to 30 fps
        QVERIFY(m_core.videoResetPending());
        if (meanwhile == "stop")
            m_core.stop_stream();
        else if (meanwhile == "pause")
            QVERIFY(m_core.pause_stream(true));
        if (meanwhile.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_events.isEmpty(), 10000);
            QVERIFY2(waited.elapsed() < 12000, "the start waited for the old output to end");
            QCOMPARE(m_events.size(), 1);
            QCOMPARE(int(m_events.first().event), int(LiveStreamEvent::Stopped));
            QCOMPARE(m_events.first().code, OBS_OUTPUT_CONNECT_FAILED);
        } else {
            QTest::qWait(4000);
            QVERIFY(m_events.isEmpty());
        }
        QCOMPARE(bytesOf(key), 0);
    }

    // A raw callback removal waits for the frame in progress on the raw callback worker; a reset
    // asked for meanwhile (after the broadcast's stop) is put off, not dropped, and happens once
    // the removal has run.
    void resetWaitsForAQueuedRawCallbackRemoval()
    {
        s_holdFrameMs = 0;
        s_frameHeld = false;
        RegisterRecvOBSVideoStreamCallback([](void*, video_data*) {
            if (const int ms = s_holdFrameMs.exchange(0)) {
                s_frameHeld = true;
                QThread::msleep(ulong(ms));
            }
        });
        QVERIFY(m_core.core_init_stream());
        QTRY_VERIFY_WITH_TIMEOUT(m_core.rawVideoAttached(), 10000);
        s_holdFrameMs = 2000;
        QTRY_VERIFY_WITH_TIMEOUT(s_frameHeld, 30000);
        m_core.stop_stream(); // the removal waits for the held frame
        QVERIFY(!m_core.rawVideoAttached());
        QCOMPARE(resetTo(30), OBS_VIDEO_CURRENTLY_ACTIVE);
        QTRY_COMPARE_WITH_TIMEOUT(runningFps(), 30u, 30000); // with no further call
        UnRegisterRecvOBSVideoStreamCallback();
        s_holdFrameMs = 0;
    }

    void cleanupTestCase()
    {
        m_core.core_shutdown();
        QCOMPARE(bnum_allocs(), 0L);
        LiveCore::set_instance(nullptr);
        CDataCenter::setInstanceForTesting(nullptr);
    }
};

QTEST_MAIN(tst_ObsLiveCoreVideoReset)
#include "tst_ObsLiveCoreVideoReset.moc"
