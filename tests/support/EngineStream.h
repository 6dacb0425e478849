#pragma once
// The real engine with a picture on its canvas, started as the main window starts it, and what a
// private RTMP server recorded of a stream key: shared by the engine's stream tests and the
// engine drill.

#include "core/DataCenter.h"
#include "engine/EngineStartup.h"
#include "engine/ObsLiveCore.h"
#include "platform/X11Window.h"
#include "support/RtmpServer.h"
#include "support/WaitWhileMoving.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace testsupport {

// Installs `store` (settings in `dir`) and `core`, starts libobs on the screen-sized canvas at
// 25 fps, push quality 0, and puts a picture of `colour` on the canvas.
inline bool startEngineWithPicture(ObsLiveCore& core, const std::shared_ptr<CDataCenter>& store, const QDir& dir,
                                   const QColor& colour)
{
    CDataCenter::setInstanceForTesting(store);
    platform::primaryScreenSize(&store->screenWidth, &store->screenHeight);
    store->streamQuality = 0;
    LiveCore::set_instance(&core);
    if (!runLiveCoreStartup(store->screenWidth, store->screenHeight))
        return false;
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(colour);
    const QString file = dir.filePath(QStringLiteral("picture.png"));
    return picture.save(file) && core.core_create_image_source("image_source", 0) &&
           core.source_set_image_file("image_source", file, false) &&
           core.scene_add_source(nullptr, nullptr, "image_source", true);
}

// What the live control does at a start: a video reset of the screen-sized canvas to `fps`, then
// a fresh set of stream objects and the stream.
inline bool startEngineStream(ObsLiveCore& core, CDataCenter& store, const QString& server, const QString& key,
                              int fps = 25)
{
    store.pushServer = server;
    store.pushKey = key;
    core.core_reset_video(store.screenWidth, store.screenHeight, store.screenWidth, store.screenHeight, fps);
    return core.core_init_stream() &&
           core.set_stream_parameters(server.toUtf8().constData(), key.toUtf8().constData(), 2500, 160) &&
           core.start_stream();
}

// Bytes recorded of a key so far, over all its recordings, and how many there are.
inline qint64 recordedBytes(const RtmpServer& rtmp, const QString& key, int* files = nullptr)
{
    const QFileInfoList list = rtmp.recordingsOf(key);
    qint64 total = 0;
    for (const QFileInfo& f : list)
        total += f.size();
    if (files)
        *files = list.size();
    return total;
}

// Frames libobs draws while no byte moves that still count as movement (its handshake, or its
// encoder on a starved machine taking seconds a frame): ten seconds' worth at 25 fps.
constexpr qint64 kFramesWithoutBytes = 250;

// A broadcast's movement towards the server: what the server recorded of `key`, and what the
// output (`output()`, looked up each time: null when there is none) says it sent, as long as that
// is at most 1 MiB ahead of the newest recording (sent and never recorded is no movement); and,
// while neither moves, the frames libobs draws, up to kFramesWithoutBytes. The graphics thread
// draws them: the encoder, on the video thread, may hold the frames put out meanwhile.
inline std::function<qint64()> arrivalProgress(const RtmpServer& rtmp, const QString& key,
                                               std::function<obs_output_t*()> output)
{
    return
        [&rtmp, key, output = std::move(output), lastBytes = qint64(-1), framesThen = qint64(0)]() mutable {
            const QString newest = rtmp.recordingOf(key);
            const qint64 recorded = newest.isEmpty() ? 0 : QFileInfo(newest).size();
            obs_output_t* out = output ? output() : nullptr;
            const qint64 sent = out ? qint64(obs_output_get_total_bytes(out)) : 0;
            const qint64 bytes = recordedBytes(rtmp, key) + std::min(sent, recorded + (qint64(1) << 20));
            const qint64 frames = qint64(obs_get_total_frames());
            if (bytes != lastBytes) {
                lastBytes = bytes;
                framesThen = frames;
            }
            return bytes * 1024 + std::min(kFramesWithoutBytes, std::abs(frames - framesThen));
        };
}

// Waits until the newest recording of `key` holds `minBytes`, while the broadcast moves.
inline bool waitForArrival(const RtmpServer& rtmp, const QString& key, qint64 minBytes,
                           std::function<obs_output_t*()> output, int stillMs = kStillMs)
{
    return waitWhileMoving(
        [&] {
            const QString newest = rtmp.recordingOf(key);
            return !newest.isEmpty() && QFileInfo(newest).size() >= minBytes;
        },
        arrivalProgress(rtmp, key, std::move(output)), stillMs);
}

} // namespace testsupport
