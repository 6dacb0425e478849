#pragma once
// The time-out of a tool the tour runs on a live stream (ffprobe, ffmpeg): it runs out only once
// what it waits on has stood still that long, so a busy machine that slows the broadcast down does
// not end a run that is getting somewhere.

#include <QObject>

#include <functional>

namespace tour
{

// Calls `giveUp` once `stillMs` have passed with `moving` (may be empty: the time-out then runs
// from now) unchanged, unless `over` holds first (the run ended or a later one began).
void giveUpWhenStill(QObject* owner, int stillMs, std::function<qint64()> moving, std::function<bool()> over,
                     std::function<void()> giveUp);

} // namespace tour
