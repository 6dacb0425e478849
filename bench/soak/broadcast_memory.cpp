// Resident memory over broadcasts: CYCLES rounds of start -> on air -> stop on the real engine
// against a private RTMP server, as the live control makes them (a video reset, a fresh set of
// stream objects, the stream). After each stop, once the engine has ended the broadcast's output
// and its threads have gone, it samples the resident size, the allocator's own figures (bytes held
// in its arenas, of them free, and in blocks mapped on their own), libobs' allocations and the
// threads. Prints a line per cycle, then one line of figures:
//   broadcast memory cycles=.. quality=.. rss_mib_cycle1=.. rss_mib_cycleW=.. rss_mib_end=..
//   mib_per_broadcast_first=.. mib_per_broadcast_after=.. libobs_allocs_per_broadcast_after=..
//   heap_free_mib_end=.. libobs_allocs_at_exit=..
// where "first" is the growth per broadcast over the first W cycles (the warm-up: caches and pools
// filling) and "after" the least-squares slope over the cycles from W on, in the same run.
//
//   broadcast_memory [--cycles 50] [--warm-up 5] [--quality 2] [--on-air-ms 1000] [--load 0]
//                    [--pause-resume] [--malloc-info DIR]
//
// Needs an X display (bench/soak/broadcast_memory.sh starts one).
#include "support/BusyCores.h"
#include "support/EngineStream.h"

#include <obs.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace
{

struct Sample {
    double rssMib = 0;
    double heapMib = 0; // held by the allocator's arenas
    double freeMib = 0; // of which free
    double mappedMib = 0;
    long allocs = 0;
    int threads = 0;
};

double residentMib()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Least-squares slope of y over the cycles from `from` (index) on.
double slope(const std::vector<double>& y, size_t from)
{
    const size_t n = y.size() > from ? y.size() - from : 0;
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = from; i < y.size(); ++i) {
        const double x = double(i);
        sx += x;
        sy += y[i];
        sxx += x * x;
        sxy += x * y[i];
    }
    return (double(n) * sxy - sx * sy) / (double(n) * sxx - sx * sx);
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    } while (t.elapsed() < ms);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Resident memory over broadcasts on the real engine."));
    parser.addHelpOption();
    const QCommandLineOption cyclesOption("cycles", "Broadcasts to make.", "count", "50");
    const QCommandLineOption warmUpOption("warm-up", "Cycles counted as the warm-up.", "count", "5");
    const QCommandLineOption qualityOption("quality", "Push quality (0, 1 or 2).", "n", "2");
    const QCommandLineOption onAirOption("on-air-ms", "How long each broadcast stays on air once it arrived.",
                                         "ms", "1000");
    const QCommandLineOption loadOption("load", "Busy threads beside the broadcasts.", "count", "0");
    const QCommandLineOption pauseOption("pause-resume",
                                         "Each broadcast is paused and resumed once on air, as the "
                                         "broadcast drill of the program does.");
    const QCommandLineOption infoOption("malloc-info",
                                        "Writes the allocator's report of each cycle to this folder.", "dir");
    parser.addOptions(
        {cyclesOption, warmUpOption, qualityOption, onAirOption, loadOption, pauseOption, infoOption});
    parser.process(app);
    const int cycles = std::max(2, parser.value(cyclesOption).toInt());
    const int warmUp = std::min(cycles - 1, std::max(1, parser.value(warmUpOption).toInt()));
    const int onAirMs = parser.value(onAirOption).toInt();

    // Busy threads beside the broadcasts, for as long as they run.
    std::unique_ptr<BusyCores> load;
    if (const int threads = parser.value(loadOption).toInt(); threads > 0)
        load = std::make_unique<BusyCores>(unsigned(threads));

    int status = 0;
    {
        QTemporaryDir dir;
        auto store = std::make_shared<CDataCenter>(dir.filePath("config.ini"));
        ObsLiveCore core;
        RtmpServer rtmp;
        if (!testsupport::startEngineWithPicture(core, store, QDir(dir.path()), Qt::darkYellow) ||
            !rtmp.start()) {
            std::printf("FAIL engine or RTMP server did not start\n");
            return 1;
        }
        store->streamQuality = parser.value(qualityOption).toInt();
        std::vector<Sample> samples;
        for (int cycle = 1; cycle <= cycles && status == 0; ++cycle) {
            const QString key = QStringLiteral("MEM%1").arg(cycle);
            if (!testsupport::startEngineStream(core, *store, rtmp.url(), key) ||
                !testsupport::waitForArrival(rtmp, key, 40000, [&core] { return core.streamOutput(); })) {
                std::printf("FAIL cycle %d: the broadcast did not arrive\n", cycle);
                status = 1;
                break;
            }
            pump(onAirMs);
            if (parser.isSet(pauseOption)) {
                int files = 0;
                const qint64 before = testsupport::recordedBytes(rtmp, key, &files);
                core.pause_stream(true);
                pump(onAirMs);
                core.pause_stream(false);
                if (!testsupport::waitWhileMoving(
                        [&] {
                            int now = 0;
                            return testsupport::recordedBytes(rtmp, key, &now) > before + 40000 &&
                                   now > files;
                        },
                        testsupport::arrivalProgress(rtmp, key, [&core] { return core.streamOutput(); }))) {
                    std::printf("FAIL cycle %d: the resumed broadcast did not arrive\n", cycle);
                    status = 1;
                    break;
                }
                pump(onAirMs);
            }
            core.stop_stream();
            // The engine ends the output on threads of its own: wait until nothing of it can
            // reach the video any more and the threads it had are gone (their count stands still).
            QDeadlineTimer deadline(60000);
            while (!core.videoGate().isOpen() && !deadline.hasExpired())
                pump(20);
            int threads = threadCount();
            for (int still = 0; still < 10 && !deadline.hasExpired();) {
                pump(100);
                const int now = threadCount();
                still = now == threads ? still + 1 : 0;
                threads = now;
            }
            if (parser.isSet(infoOption)) {
                const QByteArray file = QDir(parser.value(infoOption))
                                            .filePath(QStringLiteral("cycle%1.xml").arg(cycle))
                                            .toLocal8Bit();
                if (FILE* f = std::fopen(file.constData(), "w")) {
                    malloc_info(0, f);
                    std::fclose(f);
                }
            }
            const struct mallinfo2 mi = mallinfo2();
            Sample s;
            s.rssMib = residentMib();
            s.heapMib = double(mi.arena) / (1024.0 * 1024.0);
            s.freeMib = double(mi.fordblks) / (1024.0 * 1024.0);
            s.mappedMib = double(mi.hblkhd) / (1024.0 * 1024.0);
            s.allocs = bnum_allocs();
            s.threads = threads;
            samples.push_back(s);
            std::printf(
                "cycle %d: rss %.1f MiB, allocator arenas %.1f MiB (%.1f free), mapped blocks %.1f MiB, "
                "libobs allocations %ld, threads %d\n",
                cycle, s.rssMib, s.heapMib, s.freeMib, s.mappedMib, s.allocs, s.threads);
            std::fflush(stdout);
        }
        core.core_shutdown();
        const long atExit = bnum_allocs();
        LiveCore::set_instance(nullptr);
        CDataCenter::setInstanceForTesting(nullptr);
        if (int(samples.size()) == cycles) {
            std::vector<double> rss, allocs;
            for (const Sample& s : samples) {
                rss.push_back(s.rssMib);
                allocs.push_back(double(s.allocs));
            }
            const Sample& w = samples[size_t(warmUp - 1)];
            std::printf(
                "broadcast memory cycles=%d quality=%d rss_mib_cycle1=%.1f rss_mib_cycle%d=%.1f "
                "rss_mib_end=%.1f mib_per_broadcast_first=%.2f mib_per_broadcast_after=%.3f "
                "libobs_allocs_per_broadcast_after=%.2f heap_free_mib_end=%.1f libobs_allocs_at_exit=%ld\n",
                cycles, store->streamQuality, samples.front().rssMib, warmUp, w.rssMib, samples.back().rssMib,
                warmUp > 1 ? (w.rssMib - samples.front().rssMib) / (warmUp - 1) : 0.0,
                slope(rss, size_t(warmUp - 1)), slope(allocs, size_t(warmUp - 1)), samples.back().freeMib,
                atExit);
        }
        if (atExit != 0)
            status = 1;
    }
    return status;
}
