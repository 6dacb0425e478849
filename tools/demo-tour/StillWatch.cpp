#include "StillWatch.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tour
{

// Starts a repeating timer owned by `owner` that samples `moving` and restarts a stopwatch
// whenever the value changes. If `over` holds, the timer deletes itself without calling anything.
// If the value stays unchanged for more than stillMs, the timer deletes itself and calls giveUp
// once. Deleting the owner also ends the watch.
void giveUpWhenStill(QObject* owner, int stillMs, std::function<qint64()> moving, std::function<bool()> over,
                     std::function<void()> giveUp)
{
    auto* timer = new QTimer(owner);
    QElapsedTimer still;
    still.start();
    const qint64 first = moving ? moving() : 0;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, stillMs, moving = std::move(moving), over = std::move(over),
                      giveUp = std::move(giveUp), still, last = first]() mutable {
                         if (over()) {
                             timer->deleteLater();
                             return;
                         }
                         const qint64 now = moving ? moving() : last;
                         if (now != last) {
                             last = now;
                             still.restart();
                         } else if (still.elapsed() > stillMs) {
                             timer->deleteLater();
                             giveUp();
                         }
                     });
    // Polls at most every 500 ms; with stillMs 200 it polls every 200 ms, so giving up comes
    // within about one interval after the limit.
    timer->start(std::min(stillMs, 500));
}

} // namespace tour
