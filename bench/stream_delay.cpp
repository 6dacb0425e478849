// How far behind the clock a broadcast of the real engine reaches a private RTMP server, read from
// what the server recorded as it came in (support/ServerDelay.h). Broadcasts the screen-sized
// canvas (a picture on it) at push quality 2 (1080p) for SECONDS and prints a line every 5 s and
// one of figures at the end:
//   stream delay encoder=.. pinned=.. busy=.. seconds=.. frames_at_server=.. fps_at_server=..
//   delay_ms_first=.. delay_ms_last=.. delay_ms_longest=.. growth_ms_per_s=..
//   handed=.. encoded=.. dropped_for_lag=..
// where "first" is the delay of the first frame 5 s into the stream and the growth is the slope
// of the delay over the stream's time from then on. The stream's time 0 is taken as the output's
// start report: libobs' own encoder tells nothing of its first frame. (A raw video callback that
// would read the first frame's canvas time costs a starved 1080p broadcast most of its frames.)
//
//   stream_delay [--seconds 40] [--encoder solvek_x264|obs_x264] [--pinned] [--busy 3] [--quality 2]
//                [--lag-bound-ms 400]
//
// --pinned keeps the whole process (libobs' and x264's threads, and --busy loops) on one core.
// "obs_x264" is libobs' own x264 encoder, the engine's before. Needs an X display
// (bench/stream_delay_compare.sh starts one).
#include "obs_x264.h"
#include "support/BusyCores.h"
#include "support/EngineStream.h"
#include "support/PinnedCore.h"
#include "support/ServerDelay.h"

#include <obs-module.h>
#include <obs.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
std::atomic<long long> g_startNs{0};

void pump(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}


// Least-squares slope of the delay over the stream's time (ms of delay per s of stream).
double growthPerSecond(const std::vector<testsupport::ServerDelay::Frame>& frames, uint32_t fromMs)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& f : frames) {
        if (f.streamMs < fromMs)
            continue;
        const double x = f.streamMs / 1000.0;
        n += 1;
        sx += x;
        sy += f.delayMs;
        sxx += x * x;
        sxy += x * f.delayMs;
    }
    const double d = n * sxx - sx * sx;
    return n > 1 && d > 0 ? (n * sxy - sx * sy) / d : 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption("seconds", "How long to broadcast.", "s", "40");
    const QCommandLineOption encoderOption("encoder", "solvek_x264 (the engine's) or obs_x264.", "id",
                                           LiveVideoEncoder::kId);
    const QCommandLineOption pinnedOption("pinned", "The whole process on one core.");
    const QCommandLineOption busyOption("busy", "Busy loops beside the broadcast (on its core when pinned).",
                                        "count", "0");
    const QCommandLineOption qualityOption("quality", "Push quality (0, 1 or 2).", "n", "2");
    const QCommandLineOption boundOption("lag-bound-ms", "The engine's encoder drops frames due longer ago.", "ms",
                                         QString::number(LiveVideoEncoder::kLagBoundMs));
    parser.addOptions({secondsOption, encoderOption, pinnedOption, busyOption, qualityOption, boundOption});
    parser.process(app);
    const int seconds = parser.value(secondsOption).toInt();
    const QByteArray encoder = parser.value(encoderOption).toUtf8();

    QTemporaryDir dir;
    auto store = std::make_shared<CDataCenter>(dir.filePath("config.ini"));
    ObsLiveCore core;
    RtmpServer rtmp;
    ObsLiveCore::setVideoEncoderType(encoder.constData());
    LiveVideoEncoder::setLagBoundMs(parser.value(boundOption).toInt());
    if (!core.core_startup(nullptr, nullptr, nullptr) || (encoder == "obs_x264" && !bench::loadObsX264()) ||
        !testsupport::startEngineWithPicture(core, store, QDir(dir.path()), Qt::darkYellow) || !rtmp.start()) {
        std::printf("FAIL engine, encoder or RTMP server did not start\n");
        return 1;
    }
    store->streamQuality = parser.value(qualityOption).toInt();
    core.setOutputReportHook([](const char* signal) {
        if (std::strcmp(signal, "start") == 0 && g_startNs == 0)
            g_startNs = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    std::unique_ptr<testsupport::PinnedCore> pin;
    if (parser.isSet(pinnedOption))
        pin = std::make_unique<testsupport::PinnedCore>();
    std::unique_ptr<BusyCores> busy;
    if (const int loops = parser.value(busyOption).toInt(); loops > 0)
        busy = std::make_unique<BusyCores>(unsigned(loops));

    const QString key = QStringLiteral("DELAY");
    if (!testsupport::startEngineStream(core, *store, rtmp.url(), key) ||
        !testsupport::waitForArrival(rtmp, key, 1, [&core] { return core.streamOutput(); }) || g_startNs == 0) {
        std::printf("FAIL the broadcast did not arrive\n");
        return 1;
    }
    testsupport::ServerDelay delay(rtmp.recordingOf(key),
                                   std::chrono::steady_clock::time_point(std::chrono::nanoseconds(g_startNs)));
    QDeadlineTimer end(qint64(seconds) * 1000);
    QDeadlineTimer nextLine(5000);
    while (!end.hasExpired()) {
        pump(50);
        delay.look();
        if (nextLine.hasExpired()) {
            nextLine.setRemainingTime(5000);
            const LiveVideoEncoder::Figures f = core.videoFigures();
            std::printf("stream %6.1f s at the server, delay %6.0f ms; handed %llu, encoded %llu, dropped "
                        "for lag %llu\n",
                        delay.lastStreamMs() / 1000.0, delay.lastDelayMs(), (unsigned long long)f.handed,
                        (unsigned long long)f.encoded, (unsigned long long)f.droppedForLag);
            std::fflush(stdout);
        }
    }
    const LiveVideoEncoder::Figures f = core.videoFigures();
    core.stop_stream();
    const auto& frames = delay.frames();
    double first = 0;
    for (const auto& frame : frames) {
        if (frame.streamMs >= 5000) {
            first = frame.delayMs;
            break;
        }
    }
    const double streamSeconds = delay.lastStreamMs() / 1000.0;
    if (f.firstFrameNs)
        std::printf("the encoder's first frame came %.0f ms after the output's start report\n",
                    (double(f.firstFrameNs) - double(g_startNs)) / 1e6);
    std::printf("stream delay encoder=%s pinned=%d busy=%d seconds=%d frames_at_server=%zu fps_at_server=%.1f "
                "delay_ms_first=%.0f delay_ms_last=%.0f delay_ms_longest=%.0f growth_ms_per_s=%.0f "
                "handed=%llu encoded=%llu dropped_for_lag=%llu\n",
                encoder.constData(), pin ? pin->cpu() : -1, parser.value(busyOption).toInt(), seconds,
                frames.size(), streamSeconds > 0 ? frames.size() / streamSeconds : 0.0, first,
                delay.lastDelayMs(), delay.longestDelayMs(5000), growthPerSecond(frames, 5000),
                (unsigned long long)f.handed, (unsigned long long)f.encoded,
                (unsigned long long)f.droppedForLag);
    return 0;
}
