// The ingest drill: while the room is live, the private RTMP server is killed outright and started
// again after a while, or never. A server back in time must find the broadcast again ("直播中"
// all along, ffprobe finds the stream flowing); a server that never comes back must end in the
// push-failed hint and the idle state once the retries have run out. A GUI-thread watchdog notes
// the longest stall over the whole drill, which must stay a moment.
#include "DemoTour.h"
#include "TourTexts.h"

#include "HostActions.h"
#include "IngestServer.h"

#include "engine/ObsLiveCore.h"
#include "widgets/PopTipDlg.h"

#include <QApplication>
#include <QLabel>
#include <QUrl>

namespace tour {

namespace {
using namespace tour::texts;
// Each ffprobe run's own wait at the server; the recovery budget below allows for one such run.
constexpr int kIngestProbeMs = 30000;
// How long the server may stand still while it starts or goes.
constexpr int kServerStartMs = 20000;
} // namespace

// Takes the retry count from the options only when it is positive; zero or a negative value falls
// back to the engine's default.
int DemoTour::reconnectRetries() const
{
    return m_options.reconnectRetries > 0 ? m_options.reconnectRetries : ObsLiveCore::kReconnectRetries;
}

// The same fallback for the delay between retries, in seconds.
int DemoTour::reconnectDelaySec() const
{
    return m_options.reconnectDelaySec > 0 ? m_options.reconnectDelaySec : ObsLiveCore::kReconnectDelaySec;
}

// Scans every top-level widget for a visible PopTipDlg whose label contains the push-failed text.
// It matches on part of the text, so wording around it may change.
bool DemoTour::failureHintShown() const
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* tip = dynamic_cast<PopTipDlg*>(w);
        if (tip && tip->isVisible() && tip->textLabel() && tip->textLabel()->text().contains(kPushFailed))
            return true;
    }
    return false;
}

void DemoTour::addIngestCases()
{
    m_runner.setKeepShots(false);
    // QUrl::port gives -1 when the URL names no port. toLongLong gives 0 when RTMP_PID is unset or
    // not a number.
    const QUrl rtmp(qEnvironmentVariable("RTMP_URL"));
    m_ingest = new IngestServer(m_options.rtmpDir, qEnvironmentVariable("RTMP_PID").toLongLong(), rtmp.port(), this);

    Step watch;
    watch.title = QStringLiteral("watch the GUI thread; the engine's retry budget");
    watch.stages << Stage{QStringLiteral("the watchdog runs"),
                          [this] {
                              // Started once, before any case, so the longest stall covers the
                              // whole drill. The retry settings reach the engine only when the
                              // core is an ObsLiveCore. The stage's check is true at once.
                              startWatchdog();
                              if (auto* core = dynamic_cast<ObsLiveCore*>(LiveCore::get_instance()))
                                  core->setReconnectSettings(reconnectRetries(), reconnectDelaySec());
                          },
                          [] { return true; }};
    watch.detail = [this] {
        return QStringLiteral("%1 retries %2 s apart").arg(reconnectRetries()).arg(reconnectDelaySec());
    };
    m_runner.add(watch);

    // A case is "never" or a number of seconds; text that is not a number becomes 0 through toInt.
    // For example, "15" gives the label "15s" and a 15 s outage. Every case builds its own room
    // and broadcast steps under its title prefix.
    for (const QString& c : m_options.ingestCases) {
        const bool never = c == QLatin1String("never");
        const int downS = never ? -1 : c.toInt();
        const QString label = never ? c : QStringLiteral("%1s").arg(downS);
        m_runner.setTitlePrefix(QStringLiteral("case %1: ").arg(label));
        addRoomSteps();
        addBroadcastSteps();
        addIngestCase(label, downS);
    }
    // Cleared so the final stall check is not titled as part of the last case.
    m_runner.setTitlePrefix(QString());

    Step calm;
    calm.title = QStringLiteral("the GUI thread never stalled more than %1 ms").arg(m_options.maxStallMs);
    // Passes at once or fails after 1000 ms, with the stall and the step it happened in.
    calm.stages << Stage{QStringLiteral("the longest stall is within the bound"), {},
                         [this] { return m_longestStallMs <= m_options.maxStallMs; }, 1000,
                         [this]() -> QString {
                             if (m_longestStallMs <= m_options.maxStallMs)
                                 return QString();
                             return QStringLiteral("%1 ms in \"%2\"").arg(m_longestStallMs).arg(m_longestStallStep);
                         }};
    m_runner.add(calm);
}

void DemoTour::addIngestCase(const QString& label, int downS)
{
    // The index is taken before the append, so it names this case's result. The closures capture
    // the index, not a reference, because later appends may move the list.
    const int index = m_ingestResults.size();
    m_ingestResults << IngestResult{label, downS < 0, false, -1, false};
    // Used as the failure check while the server is away or coming back. It stays empty while the
    // status reads the live text, so a drop out of live fails the stage at once.
    auto broadcastEnded = [this]() -> QString {
        return mainText("live_status_label") != kLive ? QStringLiteral("the window left \"直播中\"") : QString();
    };

    Step kill;
    kill.title = QStringLiteral("kill the RTMP server mid-broadcast");
    kill.stages << Stage{QStringLiteral("the server is gone"),
                         [this] {
                             m_ingest->kill();
                             // Every time recorded for this case counts from this moment, just
                             // after the kill.
                             m_ingestClock.start();
                         },
                         [this] { return !m_ingest->accepting(); }, kServerStartMs};
    m_runner.add(kill);

    if (downS < 0) {
        // The retries run out: each waits its delay, and a refused connect fails at once.
        const int budgetMs = reconnectRetries() * (reconnectDelaySec() * 1000 + 1000) + 60000;
        Step fail;
        fail.title = QStringLiteral("the server never returns: the failure hint, then idle");
        fail.failuresAsked << kPushFailed;
        fail.stages << Stage{QStringLiteral("the hint \"") + kPushFailed + QStringLiteral("\" is shown"), {},
                             [this, index] {
                                 if (!failureHintShown())
                                     return false;
                                 // Records the time from the kill to the hint.
                                 m_ingestResults[index].ms = m_ingestClock.elapsed();
                                 return true;
                             },
                             budgetMs};
        fail.stages << Stage{QStringLiteral("the window is idle: ") + kPreparing, {},
                             [this, index] {
                                 // Idle means both the status label and the mode button show their
                                 // idle texts. The flag follows each poll, so it holds the last
                                 // seen result.
                                 const bool idle = mainText("live_status_label") == kPreparing &&
                                                   mainText("live_mode_btn") == kChooseText;
                                 m_ingestResults[index].failedAsExpected = idle;
                                 return idle;
                             },
                             5000};
        fail.detail = [this, index] {
            return QStringLiteral("failed after %1 s").arg(double(m_ingestResults[index].ms) / 1000.0, 0, 'f', 1);
        };
        m_runner.add(fail);
        // Back for whatever comes next.
        Step back;
        back.title = QStringLiteral("start the RTMP server again");
        back.stages << Stage{QStringLiteral("the server accepts"), [this] { asHarness([this] { m_ingest->start(); }); },
                             [this] { return m_ingest->accepting(); }, kServerStartMs};
        // The wait goes on while the server process is still moving.
        back.stages.last().moving = [this] { return m_ingest->moving(); };
        m_runner.add(back);
        return;
    }

    Step down;
    down.title = QStringLiteral("the server stays away %1 s; the window stays live").arg(downS);
    // True once downS seconds have passed since the kill; the timeout allows 5 s more. For
    // example, 10 s gives true at 10000 ms and a timeout at 15000 ms.
    down.stages << Stage{QStringLiteral("the time has passed"), {},
                         [this, downS] { return m_ingestClock.elapsed() >= downS * 1000; }, downS * 1000 + 5000,
                         broadcastEnded};
    m_runner.add(down);

    Step restart;
    restart.title = QStringLiteral("start the RTMP server again");
    restart.stages << Stage{QStringLiteral("the server accepts"), [this] { asHarness([this] { m_ingest->start(); }); },
                            [this] { return m_ingest->accepting(); }, kServerStartMs, broadcastEnded};
    restart.stages.last().moving = [this] { return m_ingest->moving(); };
    m_runner.add(restart);

    // ffprobe waits at the server for the stream to come back; a probe that gives up is run again.
    const int recoverMs = reconnectDelaySec() * 2000 + kIngestProbeMs + 20000;
    Step again;
    again.title = QStringLiteral("the stream flows again at the server (ffprobe), the window says ") + kLive;
    again.stages << Stage{
        QStringLiteral("ffprobe finds H.264 video and AAC audio"),
        [this] { asHarness([this] { m_probe.start(m_probe.url(), kIngestProbeMs, broadcastMoving()); }); },
        [this, index] {
            // Until the probe ends, nothing is decided.
            if (!m_probe.isFinished())
                return false;
            // A probe that ended without both streams is started again. The stage keeps polling
            // within the recovery budget.
            if (!m_probe.hasVideoAndAudio()) {
                asHarness([&] { m_probe.start(m_probe.url(), kIngestProbeMs, broadcastMoving()); });
                return false;
            }
            // The stream alone is not enough; the window must also read the live text.
            if (mainText("live_status_label") != kLive)
                return false;
            m_ingestResults[index].recovered = true;
            // The time from the kill to the recovered stream and live status.
            m_ingestResults[index].ms = m_ingestClock.elapsed();
            return true;
        },
        recoverMs, broadcastEnded};
    again.stages.last().moving = broadcastMoving();
    again.detail = [this, index] {
        return QStringLiteral("%1, %2 s after the kill")
            .arg(m_probe.summary())
            .arg(double(m_ingestResults[index].ms) / 1000.0, 0, 'f', 1);
    };
    m_runner.add(again);

    Step stop;
    stop.title = QStringLiteral("stop");
    // Ends the broadcast through the pause/stop popup, so the next case starts from an idle
    // window.
    stop.stages << Stage{QStringLiteral("the pause/stop popup offers \"") + kStopRow + QStringLiteral("\""),
                         [this] { click(mainNamed("live_mode_btn")); },
                         [this] { return visibleChildWithText(pauseOrStopPopup(), kStopRow) != nullptr; }};
    stop.stages << Stage{QStringLiteral("the window is idle"),
                         [this] { click(visibleChildWithText(pauseOrStopPopup(), kStopRow)); },
                         [this] {
                             return mainText("live_status_label") == kPreparing &&
                                    mainText("live_mode_btn") == kChooseText;
                         }};
    m_runner.add(stop);
}

QString DemoTour::ingestFigures() const
{
    // With no cases configured, no figures line is made.
    if (m_options.ingestCases.isEmpty())
        return QString();
    int recovered = 0, failedAsExpected = 0;
    QStringList times;
    for (const IngestResult& r : m_ingestResults) {
        recovered += r.recovered ? 1 : 0;
        failedAsExpected += r.failedAsExpected ? 1 : 0;
        times << QStringLiteral("%1:%2").arg(r.label, r.ms < 0 ? QStringLiteral("-")
                                                               : QString::number(double(r.ms) / 1000.0, 'f', 1));
    }
    // Passes only within the stall bound and when each case met its expectation: a "never" case
    // must have failed as expected, any other must have recovered.
    bool ok = m_longestStallMs <= m_options.maxStallMs;
    for (const IngestResult& r : m_ingestResults)
        ok = ok && (r.expectFailure ? r.failedAsExpected : r.recovered);
    // QString::arg fills the lowest-numbered placeholders first. The two-value arg fills %5 and
    // %6, and the last two calls fill %10 and %11.
    return QStringLiteral(
               "soak ingest cases=%1 recovered=%2 failed_as_expected=%3 longest_gui_stall_ms=%4 (in \"%5\") "
               "longest_gui_wall_gap_ms=%10 longest_gui_stall_with_x_wait_ms=%11 seconds_after_kill=%6 "
               "retries=%7x%8s result=%9")
        .arg(m_ingestResults.size())
        .arg(recovered)
        .arg(failedAsExpected)
        .arg(m_longestStallMs)
        .arg(m_longestStallStep, times.join(QLatin1Char(',')))
        .arg(reconnectRetries())
        .arg(reconnectDelaySec())
        .arg(ok ? QStringLiteral("ok") : QStringLiteral("FAILED"))
        .arg(m_longestWallGapMs)
        .arg(m_longestStallWithXMs);
}

} // namespace tour
