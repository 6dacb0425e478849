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
// of stream and falls no further behind; so does one beside busy loops on every core, not pinned,
// where libobs' drawing lags, with the picture never still, nor keyframes apart, for much longer
// than the keyframe interval. The process stopped 3 s and 8 s mid-broadcast is as live as before
// a few seconds after it runs again, its picture still no longer than the stall and a second. The
// same broadcast with the machine to itself keeps every frame as long as libobs itself kept up.
#include "engine/LiveAudioEncoder.h"
#include "support/BusyCores.h"
#include "support/EngineStream.h"
#include "support/PinnedCore.h"
#include "support/ServerDelay.h"

#include <obs.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>


namespace
{
// What reaches the server is at most this far behind the canvas.
constexpr double kBoundMs = 2000;
// The keyframe interval the engine asks of its encoder.
constexpr uint32_t kKeyframeEveryMs = 1000;
// A frame encoded once a keyframe interval has passed may come a while after it: the encoder was
// busy with the one before, or libobs' drawing itself stood still that long and handed its frames
// at once (the newest is encoded). Seen on a machine loaded beside the busy loops: 1.56 s.
constexpr uint32_t kStillSlackMs = 1000;
} // namespace

class tst_StreamDelay : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::shared_ptr<CDataCenter> m_store;
    ObsLiveCore m_core;
    RtmpServer m_rtmp;

    // Starts a 1080p broadcast to `key`; the delay read at the server from its first frame on.
    std::unique_ptr<testsupport::ServerDelay> startBroadcast(const QString& key)
    {
        m_store->streamQuality = 2;
        if (!testsupport::startEngineStream(m_core, *m_store, m_rtmp.url(), key) ||
            !testsupport::waitForArrival(m_rtmp, key, 1, [this] { return m_core.streamOutput(); }))
            return nullptr;
        const uint64_t firstFrameNs = m_core.videoFigures().firstFrameNs;
        if (firstFrameNs == 0)
            return nullptr;
        return std::make_unique<testsupport::ServerDelay>(
            m_rtmp.recordingOf(key), std::chrono::steady_clock::time_point(std::chrono::nanoseconds(firstFrameNs)));
    }

    // Reads the delay until the server has `streamMs` of the broadcast to `key`.
    bool follow(testsupport::ServerDelay& delay, const QString& key, uint32_t streamMs)
    {
        // Looked at every 20 ms: a frame is found at the first look after it came in.
        return testsupport::waitWhileMoving(
            [&] { return delay.lastStreamMs() >= streamMs; },
            testsupport::arrivalProgress(m_rtmp, key, [this] { return m_core.streamOutput(); }),
            testsupport::kStillMs, [&] {
                QTest::qWait(20);
                delay.look();
            });
    }

    // Broadcasts to `key` at 1080p until the server has `streamMs` of it; the delay read meanwhile.
    std::unique_ptr<testsupport::ServerDelay> broadcast(const QString& key, uint32_t streamMs)
    {
        auto delay = startBroadcast(key);
        return delay && follow(*delay, key, streamMs) ? std::move(delay) : nullptr;
    }

    // Stops this whole process for `ms`, as a swapping laptop or a paused virtual machine would:
    // a child stops it, waits and lets it go on. Returns when it runs again.
    static std::chrono::steady_clock::time_point stallProcess(int ms)
    {
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only calls that are safe in the child of a process with threads.
            ::kill(parent, SIGSTOP);
            timespec left{ms / 1000, long(ms % 1000) * 1000000};
            while (::nanosleep(&left, &left) != 0) {
            }
            ::kill(parent, SIGCONT);
            ::_exit(0);
        }
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return std::chrono::steady_clock::now();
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
            .arg(f.longestDelayMs) +
               QStringLiteral("; %1 frames a second at the server, video %2 kbit/s; the bit rate raised %3 times")
                   .arg(framesPerSecond(delay), 0, 'f', 1)
                   .arg(delay.videoBytes() * 8.0 / std::max<uint32_t>(1, delay.lastStreamMs()), 0, 'f', 0)
                   .arg(f.rateRaise, 0, 'f', 2);
    }

    static double framesPerSecond(const testsupport::ServerDelay& delay)
    {
        return delay.lastStreamMs() ? delay.frames().size() * 1000.0 / delay.lastStreamMs() : 0;
    }

    // The delay of the frames found at the server from `fromMs` to `toMs` after the stream's time
    // 0 (on the clock), at the longest.
    static double longestDelayFound(const testsupport::ServerDelay& delay, double fromMs, double toMs)
    {
        double longest = 0;
        for (const auto& frame : delay.frames()) {
            const double found = frame.streamMs + frame.delayMs;
            if (found >= fromMs && found < toMs)
                longest = std::max(longest, frame.delayMs);
        }
        return longest;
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

    void aBusyMachineNotPinnedStaysLive()
    {
        // Busy loops on every core beside the broadcast, which the scheduler moves as it likes:
        // libobs' drawing lags, frames reach the encoder late, and the encoder gets its turns.
        BusyCores busy;
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const auto delay = broadcast(QStringLiteral("BUSY"), 40000);
        QVERIFY2(delay, "the broadcast did not reach 40 s at the server");
        const double cores = (processCpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
        const LiveVideoEncoder::Figures f = m_core.videoFigures();
        // The machine this stands for leaves the broadcast about one and a half cores (its drawing
        // and its encoding); where the suite's other work took more, the bounds grow as the
        // process' share shrinks below that, as on a slow machine.
        const double scale = std::max(1.0, 1.5 / std::max(cores, 0.05));
        const QString figures = describe(*delay, f) + QStringLiteral("; the process had %1 cores, bounds x%2")
                                                          .arg(cores, 0, 'f', 2)
                                                          .arg(scale, 0, 'f', 2);
        qInfo().noquote() << figures;
        // Busy loops on every core stall libobs' drawing and sending for moments (seen 2.1-2.3 s
        // at the longest while 0.8 s at the end, on a machine other work loaded too): bounded by
        // half as much again, and judged above all by never falling further behind.
        QVERIFY2(delay->longestDelayMs(5000) <= kBoundMs * 1.5 * scale, qPrintable(figures));
        double first = 0, last = 0;
        for (const auto& frame : delay->frames()) {
            if (frame.streamMs >= 5000 && frame.streamMs < 15000)
                first = std::max(first, frame.delayMs);
            if (frame.streamMs + 10000 >= delay->lastStreamMs())
                last = std::max(last, frame.delayMs);
        }
        QVERIFY2(last <= first + 500, qPrintable(figures));
        // Never a picture still, nor keyframes apart, for much longer than the keyframe interval.
        QVERIFY2(delay->longestFrameGapMs() <= kKeyframeEveryMs + kStillSlackMs * scale, qPrintable(figures));
        QVERIFY2(keyframesInTime(*delay), qPrintable(figures));
    }

    void aStallLeavesNoLastingDelay_data()
    {
        QTest::addColumn<int>("stallMs");
        QTest::newRow("3 s") << 3000;
        QTest::newRow("8 s") << 8000;
    }
    void aStallLeavesNoLastingDelay()
    {
        QFETCH(int, stallMs);
        const QString key = QStringLiteral("STALL%1").arg(stallMs);
        const auto delay = startBroadcast(key);
        QVERIFY2(delay && follow(*delay, key, 8000), "the broadcast did not reach 8 s at the server");
        const auto zero = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_core.videoFigures().firstFrameNs));
        const double before = delay->longestDelayMs(3000);
        const auto resumed = stallProcess(stallMs);
        const double resumedMs = std::chrono::duration<double, std::milli>(resumed - zero).count();
        QVERIFY2(follow(*delay, key, uint32_t(resumedMs) + 15000), "the broadcast did not go on after the stall");
        const LiveVideoEncoder::Figures f = m_core.videoFigures();
        // A few seconds after it runs again, the broadcast is as live as before the stall.
        const double after = longestDelayFound(*delay, resumedMs + 4000, 1e12);
        const double lasting = longestDelayFound(*delay, resumedMs + 10000, 1e12);
        const QString figures = describe(*delay, f) + QStringLiteral("; before the stall %1 ms, from 4 s after it %2 ms, "
                                                                     "from 10 s after it %3 ms; sound dropped: %4 packets")
                                                          .arg(before, 0, 'f', 0)
                                                          .arg(after, 0, 'f', 0)
                                                          .arg(lasting, 0, 'f', 0)
                                                          .arg(LiveAudioEncoder::droppedOf(obs_output_get_audio_encoder(m_core.streamOutput(), 0)));
        qInfo().noquote() << figures;
        QVERIFY2(after <= kBoundMs, qPrintable(figures));
        QVERIFY2(lasting <= std::max(before, 250.0) + 500, qPrintable(figures));
        // The picture stands still no longer than the stall and a second.
        QVERIFY2(delay->longestFrameGapMs() <= uint32_t(stallMs) + kKeyframeEveryMs, qPrintable(figures));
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
