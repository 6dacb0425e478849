// The broadcast drill: after signing in, cycles of choose -> start -> pause -> resume -> stop,
// alternating the account's room and a custom push address, each start and resume checked with
// ffprobe at the RTMP server. Resident memory and open descriptors are sampled after a baseline
// cycle and after the last one; a GUI-thread watchdog notes the longest stall. The last step fails
// when memory or descriptors grew beyond a small margin.
#include "DemoTour.h"
#include "TourTexts.h"

#include "HostActions.h"

#include "engine/ObsLiveCore.h"
#include "shell/LiveModeDialog.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace tour {

namespace {
using namespace tour::texts;
// Growth between the baseline cycle and the last one that still counts as flat: allocator and
// driver caches swing by some 20 MiB from one cycle to the next (llvmpipe, x264); a leak of a MiB
// per cycle shows beyond this over the 45 cycles after the baseline.
constexpr qint64 kRssMarginKb = 48 * 1024;
constexpr int kFdMargin = 4;
constexpr int kWatchdogMs = 10;

// A thread's time on a core and in the run queue so far (ready, but every core busy), in
// milliseconds, from its /proc schedstat; zero when unreadable.
struct ThreadTimes {
    qint64 cpuMs = 0;
    qint64 runQueueMs = 0;
};
ThreadTimes threadTimes(const QString& schedstat)
{
    QFile file(schedstat);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().split(' ');
    return {fields.value(0).toLongLong() / 1000000, fields.value(1).toLongLong() / 1000000};
}
qint64 runQueueMs()
{
    return threadTimes(QStringLiteral("/proc/thread-self/schedstat")).runQueueMs;
}

// The X server the program draws on, when the launcher started it (XVFB_PID): the window's thread
// waits for its replies (a paint's sync, the pointer's place), and while it waits for a core of a
// loaded machine, so does the window's thread. 0 when there is none.
qint64 ownXServer()
{
    const qint64 pid = qEnvironmentVariable("XVFB_PID").toLongLong();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return pid > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Xvfb" ? pid : 0;
}
// The run-queue wait of the X server's threads so far, in milliseconds.
qint64 xServerRunQueueMs(qint64 pid)
{
    qint64 sum = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sum += threadTimes(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat")).runQueueMs;
    return sum;
}
} // namespace

qint64 residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

void DemoTour::startWatchdog()
{
    if (m_watchdog)
        return;
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(kWatchdogMs);
    m_watchdogClock.start();
    // A stall is what the thread spent away from its loop at work or blocked (a lock, a thread, a
    // page): the time it waited for a core of a loaded machine is the machine's, not the program's,
    // and so is the time it was blocked while the X server it waited on waited for a core.
    const qint64 xServer = ownXServer();
    const auto xWaitMs = [xServer] { return xServer ? xServerRunQueueMs(xServer) : 0; };
    connect(m_watchdog, &QTimer::timeout, this,
            [this, xWaitMs, then = threadTimes(QStringLiteral("/proc/thread-self/schedstat")),
             xWaitThen = xWaitMs()]() mutable {
                const ThreadTimes now = threadTimes(QStringLiteral("/proc/thread-self/schedstat"));
                const qint64 xWait = xWaitMs();
                const qint64 wallGap = m_watchdogClock.restart() - kWatchdogMs - m_harnessMs;
                const qint64 runQueue = now.runQueueMs - then.runQueueMs;
                const qint64 blocked = std::max<qint64>(0, wallGap - runQueue - (now.cpuMs - then.cpuMs));
                const qint64 onX = std::min(blocked, xWait - xWaitThen);
                const qint64 gap = wallGap - runQueue - onX;
                m_longestStallWithXMs = std::max(m_longestStallWithXMs, gap + onX);
                then = now;
                xWaitThen = xWait;
                m_longestWallGapMs = std::max(m_longestWallGapMs, wallGap);
                m_harnessMs = 0;
                if (gap > m_longestStallMs) {
                    m_longestStallMs = gap;
                    m_longestStallStep = m_runner.currentTitle();
                }
            });
    m_watchdog->start();
}

void DemoTour::asHarness(const std::function<void()>& action)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 runQueue = runQueueMs();
    action();
    // Its run-queue wait is left out of the stall already.
    m_harnessMs += clock.elapsed() - (runQueueMs() - runQueue);
}

void DemoTour::addWatchStep()
{
    Step watch;
    watch.title = QStringLiteral("watch the GUI thread");
    watch.stages << Stage{QStringLiteral("the watchdog runs"), [this] { startWatchdog(); }, [] { return true; }};
    m_runner.add(watch);
}

void DemoTour::addCustomAddressStep(int cycle)
{
    auto dialog = [] { return visibleWindow<LiveModeDialog>(); };
    const QString url = m_options.customBase + QStringLiteral("/soak-custom-%1").arg(cycle);
    Step choose;
    choose.title = QStringLiteral("choose the custom address %1").arg(url);
    choose.stages << Stage{QStringLiteral("the room dialog is open"), [this] { click(mainNamed("select_live_btn")); },
                           [dialog] { return dialog() != nullptr; }};
    choose.stages << Stage{QStringLiteral("the main window offers to start"),
                           [dialog, url] {
                               click(named(dialog(), "custom_btn"));
                               auto* edit = named<QLineEdit>(dialog(), "stream_url_edit");
                               if (edit)
                                   edit->clear();
                               type(edit, url);
                               click(named(dialog(), "ok_btn"));
                           },
                           [this, dialog] { return !dialog() && mainText("live_mode_btn") == kStartText; }};
    m_runner.add(choose);
}

void DemoTour::addSampleStep(int cycle)
{
    Step sample;
    sample.title = QStringLiteral("sample memory and descriptors");
    // Once the stopped broadcast has ended whole (its output and encoders released, on a worker
    // of the engine's): sampled while they still ended, a loaded machine's last cycle counted the
    // encoder's pictures (57 MiB more than the cycle before).
    sample.stages << Stage{QStringLiteral("the broadcast has ended and is sampled"), {},
                           [this, cycle] {
                               auto* core = dynamic_cast<ObsLiveCore*>(LiveCore::get_instance());
                               if (core && core->outputsEnding() > 0)
                                   return false;
                               m_samples << Sample{cycle, residentKb(), openDescriptors()};
                               return true;
                           },
                           60000};
    sample.detail = [this] {
        return QStringLiteral("rss %1 KiB, %2 descriptors").arg(m_samples.last().rssKb).arg(m_samples.last().fds);
    };
    m_runner.add(sample);
}

void DemoTour::addBroadcastCycles()
{
    m_runner.setKeepShots(false);
    const int baseline = std::min(5, std::max(1, m_options.cycles - 1));
    addWatchStep();
    for (int cycle = 1; cycle <= m_options.cycles; ++cycle) {
        m_runner.setTitlePrefix(QStringLiteral("cycle %1: ").arg(cycle));
        if (cycle % 2 == 1 || m_options.customBase.isEmpty())
            addRoomSteps();
        else
            addCustomAddressStep(cycle);
        addBroadcastSteps();
        addPauseResumeStopSteps();
        addSampleStep(cycle);
    }
    m_runner.setTitlePrefix(QString());
    Step held;
    held.title = QStringLiteral("memory and descriptors stayed flat");
    auto growth = [this, baseline]() -> QString {
        if (m_samples.size() != m_options.cycles)
            return QStringLiteral("no samples");
        const Sample& a = m_samples.at(baseline - 1);
        const Sample& b = m_samples.last();
        if (b.rssKb - a.rssKb > kRssMarginKb)
            return QStringLiteral("resident memory grew %1 KiB").arg(b.rssKb - a.rssKb);
        if (b.fds - a.fds > kFdMargin)
            return QStringLiteral("%1 more descriptors open").arg(b.fds - a.fds);
        return QString();
    };
    held.stages << Stage{QStringLiteral("the last sample is within the margins of the baseline"), {},
                         [growth] { return growth().isEmpty(); }, 1000, growth};
    m_runner.add(held);
}

QString DemoTour::soakFigures() const
{
    if (m_options.cycles <= 0)
        return QString();
    const int baseline = std::min(5, std::max(1, m_options.cycles - 1));
    const Sample a = m_samples.value(baseline - 1, Sample{});
    const Sample b = m_samples.value(m_options.cycles - 1, Sample{});
    QStringList series;
    for (const Sample& s : m_samples)
        series << QString::number(s.rssKb / 1024);
    return QStringLiteral("soak broadcast cycles=%1 rss_kb_cycle%2=%3 rss_kb_end=%4 fds_cycle%2=%5 fds_end=%6 "
                          "longest_gui_stall_ms=%7 (in \"%8\") rss_mib_per_cycle=%9")
        .arg(m_runner.heldEndingWith(QStringLiteral(": stop")))
        .arg(baseline)
        .arg(a.rssKb)
        .arg(b.rssKb)
        .arg(a.fds)
        .arg(b.fds)
        .arg(m_longestStallMs)
        .arg(m_longestStallStep, series.join(QLatin1Char(',')));
}

} // namespace tour
