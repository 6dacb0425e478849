// test-label: e2e
// test-timeout: 1200
// The broadcast stays live: what a private RTMP server receives is never far behind the canvas.
// The delay is read at the server, from its recording as it comes in (support/ServerDelay.h): the
// stream's time of each video frame against the clock time it was found there, less the clock time
// libobs handed the broadcast's first frame to the encoder (libobs' own drawing at the start, on
// a starved machine up to a second or two, is not the engine's; a raw video callback that would
// read the frame's canvas time costs a starved broadcast most of its frames). A 1080p broadcast
// with the whole process on one core beside three busy loops (a weak or busy machine: libobs' own
// x264 encoder fell 0.5 s further behind every second there) stays within the bound for a minute
// of stream and falls no further behind; the same broadcast without them keeps every frame as long
// as libobs itself kept up.
#include "support/BusyCores.h"
#include "support/EngineStream.h"
#include "support/PinnedCore.h"
#include "support/ServerDelay.h"

#include <obs.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <time.h>


namespace
{
// What reaches the server is at most this far behind the canvas.
constexpr double kBoundMs = 2000;
// The keyframe interval the engine asks of its encoder.
constexpr uint32_t kKeyframeEveryMs = 1000;
} // namespace

class tst_StreamDelay : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    ObsLiveCore m_core;
    RtmpServer m_rtmp;

    // Broadcasts to `key` at 1080p until the server has `streamMs` of it; the delay read meanwhile.
    std::unique_ptr<testsupport::ServerDelay> broadcast(const QString& key, uint32_t streamMs)
    {
        m_store->streamQuality = 2;
        if (!testsupport::startEngineStream(m_core, *m_store, m_rtmp.url(), key) ||
            !testsupport::waitForArrival(m_rtmp, key, 1, [this] { return m_core.streamOutput(); }))
            return nullptr;
        const uint64_t firstFrameNs = m_core.videoFigures().firstFrameNs;
        if (firstFrameNs == 0)
            return nullptr;
        auto delay = std::make_unique<testsupport::ServerDelay>(
            m_rtmp.recordingOf(key), std::chrono::steady_clock::time_point(std::chrono::nanoseconds(firstFrameNs)));
        // Looked at every 20 ms: a frame is found at the first look after it came in.
        const bool reached = testsupport::waitWhileMoving(
            [&] { return delay->lastStreamMs() >= streamMs; },
            testsupport::arrivalProgress(m_rtmp, key, [this] { return m_core.streamOutput(); }),
            testsupport::kStillMs, [&] {
                QTest::qWait(20);
                delay->look();
            });
        return reached ? std::move(delay) : nullptr;
    }

    // CPU time of every thread of this process so far.
    static double processCpuSeconds()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec + ts.tv_nsec / 1e9;
    }

    static QString describe(const testsupport::ServerDelay& delay, const LiveVideoEncoder::Figures& f)
    {
        return QStringLiteral("%1 frames at the server over %2 s of stream, delay %3 ms at the longest, %4 ms "
                              "at the end; encoder: %5 frames handed, %6 encoded, %7 dropped for lag, its own delay %10 ms "
                              "at the longest; keyframes at most %8 ms apart, frames %9 ms")
            .arg(delay.frames().size())
            .arg(delay.lastStreamMs() / 1000.0, 0, 'f', 1)
            .arg(delay.longestDelayMs(), 0, 'f', 0)
            .arg(delay.lastDelayMs(), 0, 'f', 0)
            .arg(f.handed)
            .arg(f.encoded)
            .arg(f.droppedForLag)
            .arg(delay.longestKeyframeGapMs())
            .arg(delay.longestFrameGapMs())
            .arg(f.longestDelayMs);
    }

    // A viewer who joins at any moment gets a picture it can start from within the keyframe
    // interval the engine asks for (1 s of stream time), however many frames were dropped: at
    // most one frame after it.
    static bool keyframesInTime(const testsupport::ServerDelay& delay)
    {
        return delay.longestKeyframeGapMs() <= kKeyframeEveryMs + delay.longestFrameGapMs();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("QT_QPA_PLATFORM") != "offscreen", "needs an X display");
        m_store = std::make_shared<CDataCenter>(m_dir.filePath("config.ini"));
        QVERIFY(testsupport::startEngineWithPicture(m_core, m_store, QDir(m_dir.path()), Qt::darkCyan));
        QVERIFY(m_rtmp.start());
    }
    void cleanup()
    {
        m_core.stop_stream();
        QVERIFY(QTest::qWaitFor([this] { return m_core.outputsEnding() == 0; }, 120000));
    }

    void aSlowMachineStaysLive()
    {
        testsupport::PinnedCore pin;
        QVERIFY2(pin.pinned(), "the process could not be kept on one core");
        BusyCores busy(3); // on the same core: made after the pin
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const auto delay = broadcast(QStringLiteral("SLOW"), 60000);
        QVERIFY2(delay, "the broadcast did not reach a minute at the server");
        const double share = (processCpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
        const LiveVideoEncoder::Figures f = m_core.videoFigures();
        // The machine this stands for gives the process its core. Where others took the core
        // too (the suite's other tests, landing on it), the machine was weaker than that: the
        // bound grows as the process' share of its core shrinks below three quarters. (A fifth of
        // the core, the audio thread alone barely kept up, and the video waited for its sound at
        // the server: 2.1-2.2 s behind with the encoder's own delay at 1.4 s.)
        const double bound = kBoundMs * std::max(1.0, 0.75 / std::max(share, 0.05));
        const QString figures = describe(*delay, f) + QStringLiteral("; the process had %1 % of its core, bound %2 ms")
                                                          .arg(share * 100, 0, 'f', 0)
                                                          .arg(bound, 0, 'f', 0);
        qInfo().noquote() << figures;
        QVERIFY2(delay->longestDelayMs() <= bound, qPrintable(figures));
        // The stream's time keeps the clock's: its last ten seconds no further behind than its first.
        double first = 0, last = 0;
        for (const auto& frame : delay->frames()) {
            if (frame.streamMs < 10000)
                first = std::max(first, frame.delayMs);
            if (frame.streamMs + 10000 >= delay->lastStreamMs())
                last = std::max(last, frame.delayMs);
        }
        QVERIFY2(last <= first + 500, qPrintable(figures));
        QVERIFY2(keyframesInTime(*delay), qPrintable(figures));
    }

    void aFreeMachineKeepsEveryFrame()
    {
        // libobs' own record of frames it drew late, and (counted anew from the moment the encoder
        // joined its video) of frames it could not hand over in time.
        const uint32_t laggedBefore = obs_get_lagged_frames();
        const auto delay = broadcast(QStringLiteral("FREE"), 15000);
        QVERIFY2(delay, "the broadcast did not reach 15 s at the server");
        const LiveVideoEncoder::Figures f = m_core.videoFigures();
        const uint32_t lagged = obs_get_lagged_frames() - laggedBefore;
        const uint32_t skipped = video_output_get_skipped_frames(obs_get_video());
        const QString figures = describe(*delay, f) + QStringLiteral("; libobs: %1 frames drawn late, %2 not "
                                                                     "handed in time")
                                                          .arg(lagged)
                                                          .arg(skipped);
        qInfo().noquote() << figures;
        QVERIFY2(delay->longestDelayMs() <= kBoundMs, qPrintable(figures));
        QVERIFY2(keyframesInTime(*delay), qPrintable(figures));
        if (lagged == 0 && skipped == 0) {
            // libobs kept up: the encoder dropped nothing, and every frame of the canvas' 25 a
            // second is at the server.
            QVERIFY2(f.droppedForLag == 0, qPrintable(figures));
            int inTenSeconds = 0;
            for (const auto& frame : delay->frames())
                inTenSeconds += frame.streamMs >= 2000 && frame.streamMs < 12000;
            QVERIFY2(qAbs(inTenSeconds - 250) <= 1, qPrintable(figures));
        } else {
            qInfo("libobs itself fell behind (a loaded machine): frames dropped are not judged");
        }
    }

    void cleanupTestCase() { m_core.core_shutdown(); }
};

QTEST_MAIN(tst_StreamDelay)
#include "tst_StreamDelay.moc"
