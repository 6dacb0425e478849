// test-label: unit
#include "core/DataCenter.h"
#include "engine/EngineStartup.h"
#include "engine/LiveCore.h"
#include "engine/ObsLiveCore.h"
#include "support/FakeLiveCore.h"

#include <obs.h>

#include <QTemporaryFile>
#include <QtTest>

#include <cstdarg>
#include <unistd.h>

namespace {
// Packs its variable arguments into a va_list and hands them to the handler at LOG_INFO with a
// null parameter, the way libobs calls its log handler; va_end follows because that va_list can be
// used only once.
void logThroughTheHandler(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ObsLiveCore::obs_log_to_debugger(LOG_INFO, format, args, nullptr);
    va_end(args);
}
} // namespace

// Tests what the program sees through LiveCore: the fake standing in for the engine, the start-up
// calls, the engine before libobs runs, the raw stream callback slots, the log handler and the
// quality table; m_settingsDir holds the config.ini each start-up row writes.
class tst_LiveCoreSeam : public QObject
{
    Q_OBJECT
    QTemporaryDir m_settingsDir;
private slots:
    // Runs after every test function, so a callback left in a slot by a test that failed part way
    // is not called in the next one.
    void cleanup()
    {
        UnRegisterRecvOBSVideoStreamCallback();
        UnRegisterRecvOBSAudioStreamCallback();
    }

    // With no fake alive the instance is the libobs engine; each FakeLiveCore takes its place
    // while it lives. Its calls list records every call with its arguments, including one that
    // fails ("nothing" is not among its sources), while the scene gets only a source that exists.
    void fakeTakesThePlaceOfTheEngineWhileItLives()
    {
        LiveCore* engine = LiveCore::get_instance();
        QVERIFY(dynamic_cast<ObsLiveCore*>(engine));
        {
            FakeLiveCore fake;
            QCOMPARE(LiveCore::get_instance(), &fake);
            fake.sources << "camera source";
            QVERIFY(LiveCore::get_instance()->scene_add_source(nullptr, nullptr, "camera source", true));
            QVERIFY(!LiveCore::get_instance()->scene_add_source(nullptr, nullptr, "nothing", true));
            LiveCore::get_instance()->scene_set_source_posf("camera source", 1.5f, 2, false);
            QCOMPARE(fake.calls, QStringList({"scene_add_source(camera source,true)", "scene_add_source(nothing,true)",
                                              "scene_set_source_posf(camera source,1.5,2,false)"}));
            QCOMPARE(fake.scene, QStringList{"camera source"});
            {
                FakeLiveCore inner; // nested installs unwind in order
                QCOMPARE(LiveCore::get_instance(), &inner);
            }
            QCOMPARE(LiveCore::get_instance(), &fake);
        }
        QCOMPARE(LiveCore::get_instance(), engine);
    }

    // 0.6666667 is 2/3, the factor that takes 1920x1080 down to 1280x720.
    void fakeFitsThePreviewLikeTheEngine()
    {
        FakeLiveCore fake;
        fake.core_reset_video(1920, 1080, 1920, 1080, 25);
        fake.core_update_preview_scale(1300, 740);
        QVERIFY(qAbs(fake.core_get_preview_scale() - 0.6666667f) < 1e-6f);
        int x, y, w, h;
        fake.core_get_preview_rect(&x, &y, &w, &h);
        QCOMPARE(fake.core_get_preview_scale(), 0.0f);
    }

    // Each row gives the stored mic and desktop switches, the stored camera, the cameras the fake
    // lists, and the audio and device calls start-up must make. With no stored camera the first
    // listed one is used ("cam A"); with none listed no device is set. With desktop audio on, it
    // is first set off and then on; switched off, it is set off only.
    void startUpSequence_data()
    {
        QTest::addColumn<bool>("micOff");
        QTest::addColumn<bool>("desktopOff");
        QTest::addColumn<QString>("storedCamera");
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<QStringList>("audioSteps");
        QTest::addColumn<QString>("deviceCall"); // empty: no device is set
        QTest::newRow("defaults") << false << false << QString() << QStringList{"cam A", "cam B"}
                                  << QStringList{"core_set_mic_source(true)", "core_set_desktop_audio_source(false)",
                                                 "core_set_desktop_audio_source(true)"}
                                  << "source_set_camera_device(cam A,camera source)";
        QTest::newRow("switched off, stored camera")
            << true << true << "cam B" << QStringList{"cam A", "cam B"}
            << QStringList{"core_set_mic_source(false)", "core_set_desktop_audio_source(false)"}
            << "source_set_camera_device(cam B,camera source)";
        QTest::newRow("no camera") << false << true << QString() << QStringList()
                                   << QStringList{"core_set_mic_source(true)", "core_set_desktop_audio_source(false)"}
                                   << QString();
    }
    void startUpSequence()
    {
        QFETCH(bool, micOff);
        QFETCH(bool, desktopOff);
        QFETCH(QString, storedCamera);
        QFETCH(QStringList, cameras);
        QFETCH(QStringList, audioSteps);
        QFETCH(QString, deviceCall);
        // A store of its own, on a file in the temporary directory, made the data center for this
        // row and set back to none at the end.
        auto store = std::make_shared<CDataCenter>(m_settingsDir.filePath("config.ini"));
        store->closeMicAudio = micOff;
        store->closeDesktopAudio = desktopOff;
        store->cameraName = storedCamera;
        CDataCenter::setInstanceForTesting(store);
        FakeLiveCore fake;
        fake.cameras = cameras;
        // Start-up goes through LiveCore::get_instance(), so every call lands in the fake's list
        // in order.
        QVERIFY(runLiveCoreStartup(1280, 720));
        QStringList expected{"core_startup(null,null,null)", "core_load_modules()"};
        const QStringList calls = fake.calls;
        // The first arguments of the video reset are taken as recorded; only its end is checked:
        // the 1280x720 passed in and 25.
        QVERIFY(calls.at(2).startsWith("core_reset_video("));
        QVERIFY(calls.at(2).endsWith(",1280,720,25)"));
        expected << calls.at(2) << "core_reset_audio(44100,32)" << "core_init_audio_devices()"
                 << "core_create_scene(solvek)" << audioSteps << "core_create_camera_source(camera source)";
        if (!deviceCall.isEmpty())
            expected << deviceCall;
        expected << "scene_add_source(camera source,true)";
        QCOMPARE(calls, expected);
        QCOMPARE(fake.scene, QStringList{"camera source"});
        CDataCenter::setInstanceForTesting(nullptr);
    }

    void engineBeforeStartUpDoesNothing()
    {
        // Widgets and queued events may call in before libobs runs (or after it was shut down).
        ObsLiveCore core;
        QVERIFY(!core.core_reset_audio(44100, 32));
        // A nonzero result is what the engine gives while libobs is not running.
        QVERIFY(core.core_reset_video(1920, 1080, 1920, 1080, 25) != 0);
        QCOMPARE(core.state().base_width, 1920u); // the sizes are kept whatever happens
        core.core_init_audio_devices();
        core.core_set_mic_source(true);
        QVERIFY(!core.core_create_scene("solvek"));
        QVERIFY(!core.core_create_camera_source("camera source"));
        QVERIFY(!core.scene_add_source(nullptr, nullptr, "camera source", true));
        QVERIFY(!core.core_create_display("camera source", 1));
        QVERIFY(!core.core_init_stream());
        QVERIFY(!core.start_stream());
        core.stop_stream();
        QVERIFY(core.state().sources.empty());
        core.core_shutdown();
        QVERIFY(!core.core_startup(nullptr, nullptr, nullptr)); // a shut-down engine stays down
        // bnum_allocs counts libobs' own allocations still held; none may be left by the calls
        // above.
        QCOMPARE(bnum_allocs(), 0L);
    }

    // One slot for each kind: registering again replaces the function (the first is never called)
    // and returns 0 here, as unregistering an empty slot does.
    void registeringReplacesAndUnregisteringEmpties()
    {
        int first = 0, second = 0;
        QCOMPARE(UnRegisterRecvOBSAudioStreamCallback(), 0); // empty slot: nothing happens
        RegisterRecvOBSAudioStreamCallback([&](void*, uint64_t, audio_data*) { ++first; });
        QCOMPARE(RegisterRecvOBSAudioStreamCallback([&](void*, uint64_t, audio_data*) { ++second; }), 0);
        obs_raw_audio_callback(nullptr, 0, nullptr);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        UnRegisterRecvOBSAudioStreamCallback();
        obs_raw_audio_callback(nullptr, 0, nullptr);
        QCOMPARE(second, 1);

        void* seen = nullptr;
        // The user pointer given to the raw callback reaches the registered function unchanged.
        RegisterRecvOBSVideoStreamCallback([&](void* user, video_data*) { seen = user; });
        int token = 0;
        obs_raw_video_callback(&token, nullptr);
        QCOMPARE(seen, static_cast<void*>(&token));
        UnRegisterRecvOBSVideoStreamCallback();
        seen = nullptr;
        obs_raw_video_callback(&token, nullptr);
        QVERIFY(!seen);
    }

    // The window's thread unregisters while libobs' thread is inside the function: it does not
    // wait for that call, which ends with the function it began with; a call begun afterwards
    // finds the slot empty; WaitForRecvOBSStreamCalls returns once the call has ended.
    void unregisterDoesNotWaitForARunningCall()
    {
        // Atomics, as the callback runs on another thread than the checks.
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        std::atomic<int> calls{0};
        RegisterRecvOBSVideoStreamCallback([&](void*, video_data*) {
            ++calls;
            inside = true;
            // The call stays inside until the test sets release.
            while (!release)
                QThread::msleep(5);
            finished = true;
        });
        // This thread plays libobs' thread calling into the slot.
        std::thread libobs([] { obs_raw_video_callback(nullptr, nullptr); });
        QTRY_VERIFY(inside);
        UnRegisterRecvOBSVideoStreamCallback(); // would never return if it waited for the call
        // The slot reads empty at once, while the call begun before is still running.
        QVERIFY(!RecvOBSVideoStreamWanted());
        QVERIFY(!finished);

        std::atomic<bool> waited{false};
        std::thread waiter([&] {
            WaitForRecvOBSStreamCalls();
            waited = true;
        });
        // A tenth of a second in which the waiter must stay blocked while the call is still
        // inside.
        QTest::qWait(100);
        QVERIFY(!waited);
        // Letting the call end is what lets the waiter return, so the join ends only after
        // finished is set.
        release = true;
        waiter.join();
        QVERIFY(finished);
        libobs.join();
        // A call begun after unregistering finds the slot empty: the count stays at one.
        obs_raw_video_callback(nullptr, nullptr);
        QCOMPARE(calls.load(), 1);
    }

    void libobsLogLinesAreCutAt4095Characters()
    {
        QTemporaryFile out;
        QVERIFY(out.open());
        // Text already buffered is flushed to the real stderr first; then descriptor 2 is saved
        // and pointed at the file, so the handler's output goes there, and afterwards 2 is
        // restored and the saved copy closed.
        std::fflush(stderr);
        const int saved = dup(2);
        dup2(out.handle(), 2);
        const std::string longText(5000, 'x');
        logThroughTheHandler("%s", longText.c_str());
        logThroughTheHandler("short %d", 7);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        out.seek(0);
        const QByteArray written = out.readAll();
        // The 5000 characters are cut to 4095, and each message ends with a newline of its own.
        QCOMPARE(written, QByteArray(4095, 'x') + "\nshort 7\n");
    }

    // Indices 0 to 2 pick entries of the table; 5 and -1, outside it, still give a size, as the
    // last two checks show.
    void streamQualityTable()
    {
        QCOMPARE(streamQualitySize(0).width, 640);
        QCOMPARE(streamQualitySize(1).bitrate, 2000);
        QCOMPARE(streamQualitySize(2).height, 1080);
        QCOMPARE(streamQualitySize(5).bitrate, 3000);
        QCOMPARE(streamQualitySize(-1).width, 1920);
    }
};

QTEST_GUILESS_MAIN(tst_LiveCoreSeam)
#include "tst_LiveCoreSeam.moc"
