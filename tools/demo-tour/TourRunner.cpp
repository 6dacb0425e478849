/*
 * Plays a list of steps on the event loop. Each step is a series of stages, and each stage acts
 * once and is then polled until it is done, fails or times out. Control runs beginStep,
 * beginStage, then poll every 100 ms, and then either the next stage or stepHeld or stepFailed.
 * m_token ties every pending timer callback to the stage that armed it, so bumping the token
 * cancels stale polls. A failed step saves a screenshot and ends the run, so finished(false)
 * follows the first failure.
 */
#include "TourRunner.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tour
{

namespace
{
constexpr int kPollMs = 100;
// Time for the windows to repaint after the last stage before the screen is saved.
constexpr int kSettleMs = 400;

// 1500 ms reads as "1.5 s".
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}
} // namespace

TourRunner::TourRunner(const QDir& shotDir, FILE* progress, QObject* parent)
    : QObject(parent), m_shotDir(shotDir), m_progress(progress)
{
}

int TourRunner::lastStep() const
{
    // A negative m_limit runs every step; otherwise the run ends after m_limit steps, never past
    // the list's end.
    return m_limit < 0 ? m_steps.size() : std::min(m_limit, int(m_steps.size()));
}

void TourRunner::start()
{
    // One default result per step, so steps the run never reaches still have an entry; the first
    // step starts from the event loop once control returns to it.
    m_results = QList<Result>();
    for (int i = 0; i < m_steps.size(); ++i)
        m_results << Result();
    m_step = 0;
    QTimer::singleShot(0, this, [this] { beginStep(); });
}

QString TourRunner::streamPicturePath() const
{
    const Step& step = m_steps.at(m_step);
    // The name is the one-based step number padded to two digits plus the step's shot name: step 3
    // with shot "scene" gives "03-scene-stream.png".
    return m_shotDir.filePath(
        QStringLiteral("%1-%2-stream.png").arg(m_step + 1, 2, 10, QLatin1Char('0')).arg(step.shot));
}

void TourRunner::noteStreamPicture()
{
    const Step& step = m_steps.at(m_step);
    if (step.streamShot && QFileInfo::exists(streamPicturePath()))
        m_results[m_step].streamPicture = streamPicturePath();
}

void TourRunner::beginStep()
{
    if (m_step >= lastStep()) {
        finish();
        return;
    }
    std::fprintf(m_progress, "  ... %s\n", qPrintable(m_steps.at(m_step).title));
    std::fflush(m_progress);
    m_stepClock.start();
    m_stage = 0;
    beginStage();
}

void TourRunner::beginStage()
{
    const Step& step = m_steps.at(m_step);
    if (m_stage >= step.stages.size()) {
        stepHeld();
        return;
    }
    const Stage& stage = step.stages.at(m_stage);
    // A fresh token cancels any poll still pending from the previous stage.
    const int token = ++m_token;
    m_stageClock.start();
    m_stageLoopMs = 0;
    m_stillClock.start();
    // Baseline for the stillness check; only a change from this value restarts m_stillClock.
    m_lastMoving = stage.moving ? stage.moving() : 0;
    if (stage.act)
        QTimer::singleShot(0, this, stage.act);
    QTimer::singleShot(kPollMs, this, [this, token] {
        if (token == m_token)
            poll();
    });
}

QString TourRunner::unaskedFailure()
{
    const QString shown = m_failureWatch ? m_failureWatch() : QString();
    if (shown.isEmpty()) {
        m_askedShowing.clear();
        return QString();
    }
    // A failure text is tolerated when it contains one of the current step's asked texts, and it
    // is remembered. Later steps tolerate exactly that text while it stays shown, but any other
    // text fails them, as does the same text again after the screen was clear once.
    const QStringList& asked = m_steps.at(m_step).failuresAsked;
    if (std::any_of(asked.cbegin(), asked.cend(),
                    [&](const QString& text) { return shown.contains(text); })) {
        m_askedShowing = shown;
        return QString();
    }
    // What an earlier step asked for, still on screen.
    return shown == m_askedShowing ? QString() : shown;
}

void TourRunner::poll()
{
    const Stage& stage = m_steps.at(m_step).stages.at(m_stage);
    // A stage's own time runs while the window's thread is back in its loop between polls: a poll
    // that comes late (the thread at the program's work, or waiting for a core of a loaded
    // machine) counts as a poll on time. The time-out says the program stood still that long.
    m_stageLoopMs += std::min<qint64>(m_stageClock.restart(), 2 * kPollMs);
    const QString unasked = unaskedFailure();
    if (!unasked.isEmpty()) {
        stepFailed(QStringLiteral("a failure message the step did not ask for shows: \"%1\"").arg(unasked));
        return;
    }
    // done is checked before fails and the time-out, so a stage that is done on the same poll
    // counts as done.
    if (stage.done()) {
        ++m_stage;
        beginStage();
        return;
    }
    if (stage.fails) {
        const QString why = stage.fails();
        if (!why.isEmpty()) {
            stepFailed(why);
            return;
        }
    }
    if (stage.moving) {
        const qint64 now = stage.moving();
        if (now != m_lastMoving) {
            m_lastMoving = now;
            m_stillClock.restart();
        }
    }
    // With `moving`, the limit counts from its last change; without it, from the stage's clamped
    // loop time.
    if ((stage.moving ? m_stillClock.elapsed() : m_stageLoopMs) > stage.timeoutMs) {
        QString why = stage.moving ? QStringLiteral("waited %1 with nothing moving until %2")
                                   : QStringLiteral("waited %1 until %2");
        why = why.arg(seconds(stage.timeoutMs), stage.until);
        const QString seen = stage.lastSeen ? stage.lastSeen() : QString();
        if (!seen.isEmpty())
            why += QStringLiteral(" (last seen: %1)").arg(seen);
        stepFailed(why);
        return;
    }
    // The same token re-arms the chain; if anything bumped it meanwhile, this chain ends.
    const int token = m_token;
    QTimer::singleShot(kPollMs, this, [this, token] {
        if (token == m_token)
            poll();
    });
}

void TourRunner::stepHeld()
{
    // Bumping the token stops any poll still pending from the step's last stage during the settle
    // wait.
    ++m_token;
    Result& r = m_results[m_step];
    r.outcome = Outcome::Held;
    r.elapsedMs = m_stepClock.elapsed();
    const Step& step = m_steps.at(m_step);
    r.text = step.detail ? step.detail() : QString();
    noteStreamPicture();
    // The failure check and the screenshot wait kSettleMs for repaints; a failure message
    // appearing in that wait still fails this step.
    QTimer::singleShot(kSettleMs, this, [this] {
        const QString unasked = unaskedFailure();
        if (!unasked.isEmpty()) {
            stepFailed(
                QStringLiteral("a failure message the step did not ask for shows: \"%1\"").arg(unasked));
            return;
        }
        const Step& s = m_steps.at(m_step);
        if (!s.shot.isEmpty())
            m_results[m_step].picture = saveScreen(s.shot);
        ++m_step;
        beginStep();
    });
}

void TourRunner::stepFailed(const QString& why)
{
    ++m_token;
    Result& r = m_results[m_step];
    r.outcome = Outcome::Failed;
    r.elapsedMs = m_stepClock.elapsed();
    r.text = why;
    const Step& step = m_steps.at(m_step);
    noteStreamPicture();
    // A failed step always saves a screenshot, named after its shot, or "step" when it has none,
    // with "-FAILED" appended.
    r.picture =
        saveScreen((step.shot.isEmpty() ? QStringLiteral("step") : step.shot) + QStringLiteral("-FAILED"));
    finish();
}

QString TourRunner::saveScreen(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QString();
    // The part of the screen the program's windows cover (libobs draws into native windows,
    // so the picture is taken from the screen, not rendered from the widgets).
    QRect area;
    // The union of the frames of all visible windows larger than 1x1, title bars included.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->width() > 1 && w->height() > 1)
            area |= w->frameGeometry();
    }
    // Clipped to the primary screen; when nothing of the windows lies on it, the whole screen is
    // saved instead.
    area &= screen->geometry();
    if (area.isEmpty())
        area = screen->geometry();
    const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString file =
        m_shotDir.filePath(QStringLiteral("%1-%2.png").arg(m_step + 1, 2, 10, QLatin1Char('0')).arg(name));
    // Empty when saving fails, so the summary shows no file name for it.
    return picture.save(file) ? file : QString();
}

void TourRunner::finish()
{
    ++m_token;
    // The token bump cancels any pending poll or stage before the result is reported.
    emit finished(allHeld());
}

bool TourRunner::allHeld() const
{
    for (int i = 0; i < lastStep(); ++i) {
        if (m_results.value(i).outcome != Outcome::Held)
            return false;
    }
    return true;
}

QString TourRunner::currentTitle() const
{
    return m_step >= 0 && m_step < lastStep() ? m_steps.at(m_step).title : QString();
}

int TourRunner::heldEndingWith(const QString& suffix) const
{
    int held = 0;
    for (int i = 0; i < m_results.size(); ++i)
        held += m_results.at(i).outcome == Outcome::Held && m_steps.at(i).title.endsWith(suffix);
    return held;
}

void TourRunner::printSummary(FILE* out) const
{
    int held = 0;
    for (int i = 0; i < lastStep(); ++i) {
        // A step the tour never came to (a quit before it started) has no result yet.
        const Result r = m_results.value(i);
        // The marks share one width so the columns of the summary line up.
        const char* mark = r.outcome == Outcome::Held     ? "ok    "
                           : r.outcome == Outcome::Failed ? "FAILED"
                                                          : "--    ";
        held += r.outcome == Outcome::Held;
        QString line =
            QStringLiteral("  %1 %2. %3").arg(QLatin1String(mark)).arg(i + 1, 2).arg(m_steps.at(i).title);
        if (r.outcome != Outcome::NotRun)
            line += QStringLiteral(" (%1)").arg(seconds(r.elapsedMs));
        if (!r.text.isEmpty())
            line += QStringLiteral(": ") + r.text;
        if (!r.picture.isEmpty())
            line += QStringLiteral("  [%1]").arg(QFileInfo(r.picture).fileName());
        if (!r.streamPicture.isEmpty())
            line += QStringLiteral(" [%1]").arg(QFileInfo(r.streamPicture).fileName());
        std::fprintf(out, "%s\n", line.toUtf8().constData());
    }
    std::fprintf(out, "%d of %d steps held. Screenshots: %s\n", held, lastStep(),
                 QDir::toNativeSeparators(m_shotDir.absolutePath()).toUtf8().constData());
    std::fflush(out);
}

} // namespace tour
