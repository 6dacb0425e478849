// ObsLiveCore: the stream output, its encoders and service, the raw frame callbacks, and what the
// running output reports by itself.
#include "engine/ObsLiveCore.h"

#include "engine/ConnectLookups.h"
#include "engine/HeapPolicy.h"
#include "engine/LiveVideoEncoder.h"

#include "core/DataCenter.h"
#include "platform/ObsSourceTypes.h"

#include <obs.h>

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
void logEncoderFailure(const char* what)
{
    blog(LOG_DEBUG, "[livecore : '%s'] Failed to create %s streaming encoder (simple output)",
         "obs interface ", what);
}

// An RTMP output's connect thread still runs a few steps after its report, then detaches itself.
// Waits (at most `limit`) until the thread `tid` is gone or is another thread by now.
void waitForConnectThreadEnd(pid_t tid, std::chrono::milliseconds limit)
{
    if (tid <= 0 || tid == gettid())
        return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/comm", int(tid));
    static constexpr const char* kName = ConnectLookups::kConnectThreadName;
    static constexpr size_t kNameLength = sizeof(ConnectLookups::kConnectThreadName) - 1;
    while (std::chrono::steady_clock::now() < deadline) {
        char name[32] = {};
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const ssize_t got = ::read(fd, name, sizeof(name) - 1);
        ::close(fd);
        if (got < ssize_t(kNameLength) || std::memcmp(name, kName, kNameLength) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Cuts short every lookup of a name this process has under way: the connect threads' waits for
// theirs end (ConnectLookups), whatever the resolver. A lookup that does not pass through the
// program's getaddrinfo (a preloaded library's own) is cut where it asks a name server: each
// socket to a name server's port is shut down (which wakes the resolver's wait on it) and becomes
// /dev/null, so the resolver's next step on it fails and it gives that server up (a new try opens
// a new socket, cut at the next call). For the quit only.
void cutNameLookups()
{
    ConnectLookups::cutShort();
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st = {};
        if (fd <= 2 || fd == ::dirfd(dir) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage peer = {};
        socklen_t length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        const in_port_t port = peer.ss_family == AF_INET
                                   ? reinterpret_cast<const sockaddr_in*>(&peer)->sin_port
                                   : peer.ss_family == AF_INET6
                                         ? reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port
                                         : 0;
        if (ntohs(port) != 53)
            continue;
        ::shutdown(fd, SHUT_RDWR);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup3(null, fd, O_CLOEXEC);
            ::close(null);
        }
    }
    ::closedir(dir);
}

// How long an ending output may take to report: a connect thread gives up at the socket's
// time-out at the latest; past this the worker falls back to a force stop.
constexpr auto kReportLimit = std::chrono::seconds(120);
} // namespace

void ObsLiveCore::OutputLife::updateGate()
{
    if (running || capturing)
        gate->hold(holder);
    else
        gate->letGo(holder);
    changed.notify_all();
}


// The set's handlers, on libobs' output threads, connected for the output's whole life: they
// keep the set's own view of its output and report to the window's thread as the set's
// generation, whatever set is current when they run.
void ObsLiveCore::onOutputStart(void* data, calldata*)
{
    auto* life = static_cast<OutputLife*>(data);
    if (life->core->output_report_hook)
        life->core->output_report_hook("start");
    int call;
    std::vector<std::weak_ptr<OutputLife>> rivals; // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(life->mutex);
        life->connecting = false;
        life->connected = true;
        ++life->connects;
        rivals.swap(life->earlier);
        life->reporter = gettid();
        call = life->startCall;
        life->updateGate();
    }
    life->startAsked = false;
    life->core->postToContext(&ObsLiveCore::outputStarted, 0, life->generation, call);
}

void ObsLiveCore::onOutputStop(void* data, calldata* params)
{
    auto* life = static_cast<OutputLife*>(data);
    ObsLiveCore* core = life->core;
    if (core->output_report_hook)
        core->output_report_hook("stop");
    const int code = int(calldata_int(params, "code"));
    const auto now = std::chrono::steady_clock::now();
    const int graceMs = core->refusal_retry_limit_ms;
    int call;
    bool judge;
    bool ownEarlier; // its own earlier connection (paused and resumed) may still publish
    PublishTarget target;
    std::vector<std::weak_ptr<OutputLife>> rivals;
    {
        std::lock_guard<std::mutex> lock(life->mutex);
        judge = life->connecting && code == OBS_OUTPUT_INVALID_STREAM;
        life->connecting = false;
        life->running = false;
        life->noteClosed();
        ownEarlier = judge && life->mayPublish(life->target, now, graceMs);
        if (judge)
            target = life->target;
        rivals.swap(life->earlier);
        life->reporter = gettid();
        call = life->startCall;
        life->updateGate();
    }
    life->startAsked = false;
    if (code == OBS_OUTPUT_SUCCESS)
        return;
    // Refused as a second publisher of the key while a broadcast of ours may still publish there
    // as far as the server can tell: each rival's lock on its own, never inside this one's.
    const bool refused =
        judge && (ownEarlier || std::any_of(rivals.begin(), rivals.end(), [&](const auto& weak) {
                      const std::shared_ptr<OutputLife> rival = weak.lock();
                      if (!rival)
                          return false; // forgotten: closed long ago
                      std::lock_guard<std::mutex> lock(rival->mutex);
                      return rival->mayPublish(target, now, graceMs);
                  }));
    core->postToContext(refused ? &ObsLiveCore::outputRefused : &ObsLiveCore::outputStopped, code,
                        life->generation, call);
}

void ObsLiveCore::onOutputActivate(void* data, calldata*)
{
    auto* life = static_cast<OutputLife*>(data);
    std::lock_guard<std::mutex> lock(life->mutex);
    life->capturing = true;
    life->updateGate();
}

void ObsLiveCore::onOutputDeactivate(void* data, calldata*)
{
    auto* life = static_cast<OutputLife*>(data);
    std::lock_guard<std::mutex> lock(life->mutex);
    life->capturing = false;
    life->updateGate();
}

void ObsLiveCore::postRawJob(std::function<void()> job)
{
    video_gate.holdJob();
    const bool posted = rawCallbackWorker()->post([this, job = std::move(job)] {
        job();
        video_gate.jobDone();
    });
    if (!posted)
        video_gate.jobDone();
}

void ObsLiveCore::releaseStreamObjects()
{
    if (raw_stream_ready) {
        raw_stream_ready = false;
        syncRawCallbacks();
        postRawJob([] { SetRecvOBSVideoStreamSize(0, 0); });
    }
    ++stream_generation; // whatever the old output still reports is stale now
    endReconnecting();
    if (audio_settings) {
        obs_data_release(audio_settings);
        audio_settings = nullptr;
    }
    if (video_settings) {
        obs_data_release(video_settings);
        video_settings = nullptr;
    }
    retireOutputSet();
}

void ObsLiveCore::retireOutputSet()
{
    obs_output* output = stream_output;
    obs_service* oldService = service;
    obs_encoder* video = video_encoder;
    obs_encoder* audio = audio_encoder;
    stream_output = nullptr;
    service = nullptr;
    video_encoder = nullptr;
    audio_encoder = nullptr;
    if (!output_worker)
        return;
    forgetEndedLives();
    if (output)
        ending_lives.push_back(output_life);
    // The release waits for the output's threads, and the stop of a connecting output for its
    // handshake. The encoders go back to the idle pairs once nothing of the output holds them.
    output_worker->post([this, output, oldService, video, audio, life = output_life] {
        if (output) {
            endOutput(output, *life);
            obs_output_release(output); // no report comes after this
            // Released: its threads are joined, its connection closed, nothing of it is attached
            // to the video.
            std::lock_guard<std::mutex> lock(life->mutex);
            life->running = false;
            life->capturing = false;
            life->noteClosed();
            life->released = true;
            life->updateGate();
        }
        obs_service_release(oldService);
        EncoderPair pair{video, audio};
        if (reusable(pair))
            object_mail.post([this, pair] { idle_encoders.push_back(pair); });
        else
            dropEncoders(pair); // still set up for the video and settings of its broadcast
    });
    output_worker->finish();
    retired_workers.push_back(std::move(output_worker));
}

StreamWorker* ObsLiveCore::rawCallbackWorker()
{
    if (!raw_worker)
        raw_worker = std::make_unique<StreamWorker>(worker_keeper);
    return raw_worker.get();
}


int ObsLiveCore::outputsEnding() const
{
    return int(std::count_if(retired_workers.begin(), retired_workers.end(),
                             [](const std::unique_ptr<StreamWorker>& w) { return !w->done(); }));
}

void ObsLiveCore::reapRetiredOutputs()
{
    for (auto it = retired_workers.begin(); it != retired_workers.end();) {
        if ((*it)->done()) {
            it = retired_workers.erase(it); // its thread is joined already
        } else {
            ++it;
        }
    }
}

void ObsLiveCore::joinRetiredOutputs()
{
    raw_worker.reset(); // runs what is queued, then ends
    // An output whose connect thread still looks its server's name up ends only once that lookup
    // is over (libobs joins the thread, and has no way to call it off): the lookups are cut short
    // while the outputs end, whatever the resolver (a name service module that blocks in the
    // process as well as a name server that never answers).
    while (std::any_of(retired_workers.begin(), retired_workers.end(),
                       [](const std::unique_ptr<StreamWorker>& w) { return !w->done(); })) {
        cutNameLookups();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& worker : retired_workers)
        worker->join();
    retired_workers.clear();
}

void ObsLiveCore::endOutput(obs_output* output, OutputLife& life)
{
    std::unique_lock<std::mutex> lock(life.mutex);
    const bool wasConnecting = life.connecting;
    // A stop or a release now would join the connect thread that detaches itself: wait for its
    // report (the handshake's end), then for the thread itself.
    if (!life.changed.wait_for(lock, kReportLimit, [&] { return !life.connecting; })) {
        // Never reported: the old way, a force stop that waits for the handshake.
        lock.unlock();
        obs_output_force_stop(output);
        lock.lock();
        life.connecting = false;
        life.running = false;
        life.updateGate();
        return;
    }
    pid_t reporter = life.reporter;
    const bool running = life.running;
    lock.unlock();
    waitForConnectThreadEnd(reporter, std::chrono::seconds(5));
    if (running && obs_output_active(output)) {
        // One that was still connecting when its end was asked for goes at once, its queued
        // packets with it; a live one sends what it has.
        if (wasConnecting)
            obs_output_force_stop(output);
        else
            obs_output_stop(output);
    }
    lock.lock();
    if (!life.changed.wait_for(lock, kReportLimit, [&] { return !life.running; })) {
        life.running = false;
        life.updateGate();
    }
    reporter = life.reporter;
    lock.unlock();
    waitForConnectThreadEnd(reporter, std::chrono::seconds(5));
}

bool ObsLiveCore::renewOutputSet()
{
    const bool wasReconnecting = reconnecting;
    const int attempts = reconnect_attempts;
    const std::string server = last_server, key = last_key;
    const int audioBitrate = last_audio_bitrate;
    const bool ok = core_init_stream() && set_stream_parameters(server.c_str(), key.c_str(), 0, audioBitrate);
    reconnecting = wasReconnecting;
    reconnect_attempts = attempts;
    return ok;
}

bool ObsLiveCore::startOutput(bool setPreferredSize)
{
    if (!stream_output || !output_worker)
        return false;
    if (reset_pending) {
        // The start goes out once the video is what was asked for (applyPendingReset), or fails
        // when an earlier output takes too long to end.
        start_waiting = true;
        const int epoch = ++output_epoch;
        start_waiting_epoch = epoch;
        start_waiting_preferred = setPreferredSize;
        scheduleResetRetry();
        QTimer::singleShot(start_wait_limit_ms, m_context, [this, epoch] { startWaitExpired(epoch); });
        return true;
    }
    // Made for a video that a reset has freed since: its output and encoders are bound to it.
    if (set_video_serial != video_serial && !renewOutputSet())
        return false;
    obs_output* output = stream_output;
    const int epoch = ++output_epoch;
    uint32_t width = 0, height = 0;
    if (setPreferredSize)
        preferredOutputSize(&width, &height);
    std::shared_ptr<OutputLife> life = output_life;
    // The host's call this start serves (its own start or resume, or the retry of either): what
    // the output reports of it counts only while that call is the host's last one.
    const int call = host_call;
    life->startAsked = true;
    // Closed here, on the window's thread, before the start is posted (see VideoGate); the start
    // job opens it as it ends, once the output holds it if it runs.
    video_gate.holdJob();
    // The sets of earlier broadcasts that may still publish as far as their server can tell: the
    // worker picks the rivals among them, once it knows where this start publishes.
    forgetEndedLives();
    std::vector<std::weak_ptr<OutputLife>> earlier(ending_lives.begin(), ending_lives.end());
    const bool rtmp = !last_key.empty() && std::strcmp(obs_output_get_id(output), "rtmp_output") == 0;
    const auto earlierLimit = std::chrono::milliseconds(earlier_end_limit_ms);
    const bool posted =
        output_worker->post([this, output, epoch, width, height, life, call, rtmp, server = last_server,
                             key = last_key, earlier = std::move(earlier), earlierLimit]() mutable {
            // Marked again before the check (the end of the paused output may have cleared it), so a
            // pause that comes after the check finds the output connecting.
            life->startAsked = true;
            const auto startDone = [&life](bool refused) {
                {
                    std::lock_guard<std::mutex> lock(life->mutex);
                    if (refused) {
                        life->running = false;
                        life->connecting = false;
                    }
                    life->updateGate();
                }
                life->gate->jobDone();
            };
            // Where it publishes, as the server tells publishers apart: parsed once per set, here, and
            // its name looked up beside the connection (libobs' connect thread looks it up itself).
            PublishTarget target;
            bool lookUp = false;
            {
                std::lock_guard<std::mutex> lock(life->mutex);
                if (life->targetServer == server && life->targetKey == key) {
                    target = life->target;
                } else if (rtmp) {
                    target = PublishTarget::parse(server, key);
                    life->target = target;
                    life->targetServer = server;
                    life->targetKey = key;
                    lookUp = !target.empty();
                }
            }
            if (lookUp)
                lookUpBeside(life, server, key, target.host);
            // A broadcast of ours stopped just before (the host's stop and start) may still be sending
            // its last packets to the same server and key over its own connection, above all on a
            // loaded machine; the server would take this start for a second publisher of the key. Only
            // one that publishes is in the way, and only until its connection has closed.
            const auto earlierDeadline = std::chrono::steady_clock::now() + earlierLimit;
            for (const std::weak_ptr<OutputLife>& weak : earlier) {
                const std::shared_ptr<OutputLife> ending = weak.lock();
                if (!ending)
                    continue;
                std::unique_lock<std::mutex> lock(ending->mutex);
                if (!ending->target.samePlace(target))
                    continue;
                while (ending->connected && epoch == output_epoch &&
                       std::chrono::steady_clock::now() < earlierDeadline)
                    ending->changed.wait_for(lock, std::chrono::milliseconds(20));
            }
            // A paused or lost output is still ending for a while (its last packets, its encoders);
            // libobs refuses a start, and a new preferred size, until it has; and its stop report
            // must not be taken for one of this start.
            for (;;) {
                if (epoch != output_epoch)
                    break;
                bool running;
                {
                    std::lock_guard<std::mutex> lock(life->mutex);
                    running = life->running;
                }
                if (!running && !obs_output_active(output))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (epoch != output_epoch) {
                startDone(false); // paused, stopped or started anew meanwhile
                return;
            }
            pid_t lastReporter;
            {
                std::lock_guard<std::mutex> lock(life->mutex);
                lastReporter = life->reporter;
            }
            // A failed connection's thread detaches itself after its report: a start before it has
            // would have it detach the new connect thread instead.
            waitForConnectThreadEnd(lastReporter, std::chrono::seconds(5));
            if (width && height)
                obs_output_set_preferred_size(output, width, height);
            obs_output_set_delay(output, 0, OBS_OUTPUT_DELAY_PRESERVE);
            // libobs' own retries stay off: its retry can fall due while the lost output is still
            // ending, and then it gives up without reporting anything (the broadcast would hang
            // "reconnecting" for good). The engine retries instead (outputStopped).
            obs_output_set_reconnect_settings(output, 0, 0);
            {
                // Before the start: its report can come before obs_output_start returns.
                std::lock_guard<std::mutex> lock(life->mutex);
                life->running = true;
                life->connecting = true;
                life->reporter = 0;
                life->startCall = call;
                life->earlier.swap(earlier);
            }
            if (obs_output_start(output)) {
                startDone(false);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(life->mutex);
                life->earlier.swap(earlier);
            }
            startDone(true);
            life->startAsked = false;
            postToContext(&ObsLiveCore::outputStopped, OBS_OUTPUT_ERROR, life->generation, call);
        });
    if (!posted)
        video_gate.jobDone();
    return true;
}

void ObsLiveCore::startWaitExpired(int epoch)
{
    // Voided meanwhile (a pause, a stop, a newer start) or gone out already.
    if (!start_waiting || start_waiting_epoch != epoch || epoch != output_epoch)
        return;
    start_waiting = false;
    blog(LOG_WARNING, "[livecore] a start waited %d ms for the video: an earlier output is still ending",
         start_wait_limit_ms);
    // As any start that could not connect: the live control shows its hint and goes idle; a
    // retry counts it as a failed attempt.
    outputStopped(OBS_OUTPUT_CONNECT_FAILED);
}

obs_output* ObsLiveCore::makeOutput(bool rtmp)
{
    if (!rtmp)
        return obs_output_create("ffmpeg_mpegts_muxer", "simple_stream", nullptr, nullptr);
    obs_data_t* settings = obs_data_create();
    obs_data_t* hotkeys = obs_data_create();
    obs_output* output = obs_output_create("rtmp_output", "simple_stream", settings, hotkeys);
    obs_data_release(hotkeys);
    obs_data_release(settings);
    return output;
}

ObsLiveCore::EncoderPair ObsLiveCore::makeEncoders()
{
    EncoderPair pair;
    pair.video = obs_video_encoder_create(video_encoder_type, "simple_h264_stream", nullptr, nullptr);
    pair.audio = obs_audio_encoder_create("ffmpeg_aac", "simple_aac", nullptr, 0, nullptr);
    return pair;
}

void ObsLiveCore::dropEncoders(EncoderPair& pair)
{
    LiveVideoEncoder::forget(pair.video); // the address may be the next encoder's
    obs_encoder_release(pair.video);
    obs_encoder_release(pair.audio);
    pair = EncoderPair();
}

obs_output* ObsLiveCore::takeReadyOutput(bool rtmp)
{
    for (auto it = ready_outputs.begin(); it != ready_outputs.end(); ++it) {
        if (it->rtmp == rtmp) {
            obs_output* taken = it->output;
            ready_outputs.erase(it);
            return taken;
        }
    }
    return nullptr;
}

bool ObsLiveCore::reusable(const EncoderPair& pair)
{
    // An encoder is set up (its codec open, for the video, size and rate of that moment) when its
    // output starts, and shut down when the output's data capture ends. One whose output started
    // and never sent anything (a refused or lost connection, a stop in the handshake) stays set up
    // until it goes: taken again it would encode the next broadcast at the old size and rate, and
    // each such pair kept would hold a whole codec's buffers. Its codec header exists only while
    // it is set up.
    const auto setUp = [](obs_encoder* encoder) {
        uint8_t* header = nullptr;
        size_t size = 0;
        return obs_encoder_active(encoder) || obs_encoder_get_extra_data(encoder, &header, &size);
    };
    return pair.video && pair.audio && !setUp(pair.video) && !setUp(pair.audio);
}

ObsLiveCore::EncoderPair ObsLiveCore::takeIdleEncoders()
{
    for (auto it = idle_encoders.begin(); it != idle_encoders.end(); ++it) {
        if (reusable(*it)) {
            const EncoderPair taken = *it;
            idle_encoders.erase(it);
            return taken;
        }
    }
    return {};
}

void ObsLiveCore::prepareNextObjects(bool rtmp)
{
    const bool outputs = int(ready_outputs.size()) + outputs_making < kReadyObjectSets;
    const bool encoders = idle_encoders.empty() && encoders_making == 0;
    if (!outputs && !encoders)
        return;
    if (!object_maker)
        object_maker = std::make_unique<StreamWorker>(worker_keeper);
    // A new output takes libobs' current video: no reset may free it meanwhile.
    const auto make = [this](std::function<void()> job) {
        video_gate.holdJob();
        if (!object_maker->post([this, job = std::move(job)] {
                job();
                video_gate.jobDone();
            }))
            video_gate.jobDone();
    };
    for (int n = int(ready_outputs.size()) + outputs_making; n < kReadyObjectSets; ++n) {
        ++outputs_making;
        make([this, rtmp] {
            obs_output* made = makeOutput(rtmp);
            object_mail.post([this, made, rtmp] {
                ready_outputs.push_back(ReadyOutput{made, rtmp});
                --outputs_making;
            });
        });
    }
    if (encoders) {
        ++encoders_making;
        ++encoder_pairs_made;
        make([this] {
            const EncoderPair made = makeEncoders();
            object_mail.post([this, made] {
                idle_encoders.push_back(made);
                --encoders_making;
            });
        });
    }
}

void ObsLiveCore::makeFirstObjects()
{
    object_mail.deliver();
    if (ready_outputs.empty() && outputs_making == 0)
        ready_outputs.push_back(ReadyOutput{makeOutput(true), true});
    if (idle_encoders.empty() && encoders_making == 0) {
        idle_encoders.push_back(makeEncoders());
        ++encoder_pairs_made;
    }
}

void ObsLiveCore::dropReadyObjects()
{
    object_maker.reset();  // finishes what it is making
    object_mail.deliver(); // what it made, and the pairs of the sets released
    for (ReadyOutput& ready : ready_outputs)
        obs_output_release(ready.output);
    ready_outputs.clear();
    outputs_making = 0;
    for (EncoderPair& pair : idle_encoders)
        dropEncoders(pair);
    idle_encoders.clear();
    encoders_making = 0;
}

bool ObsLiveCore::core_init_stream()
{
    if (!status.obs_started)
        return false;
    static const bool bound = HeapPolicy::bindLargeBlocks() ||
                              (blog(LOG_WARNING, "[livecore] the allocator refused the thresholds for large "
                                                 "blocks: memory may grow with broadcasts"),
                               false);
    Q_UNUSED(bound);
    // One set of stream objects per broadcast: a failed start may have left the last ones.
    releaseStreamObjects();
    reapRetiredOutputs();
    object_mail.deliver(); // outputs made ahead and idle encoders that are on their way
    output_worker = std::make_unique<StreamWorker>(worker_keeper);
    output_life = std::make_shared<OutputLife>();
    output_life->gate = &video_gate;
    output_life->core = this;
    output_life->generation = stream_generation;
    broadcast_on = true;
    set_video_serial = video_serial;
    const auto store = CDataCenter::getInstance();
    // A custom address without a stream key goes out through the MPEG-TS muxer.
    const bool rtmp = !store->pushKey.isEmpty();
    // Made ahead or kept from earlier broadcasts, maybe before a reset: bound to the video now.
    stream_output = takeReadyOutput(rtmp);
    if (stream_output)
        obs_output_set_media(stream_output, obs_get_video(), obs_get_audio());
    else
        stream_output = makeOutput(rtmp); // none made ahead of this kind
    EncoderPair pair = takeIdleEncoders();
    if (!pair.video) {
        dropEncoders(pair);    // an audio one alone is of no use
        pair = makeEncoders(); // every pair is in use (the maker's is on its way)
        ++encoder_pairs_made;
    }
    video_encoder = pair.video;
    audio_encoder = pair.audio;
    if (video_encoder)
        obs_encoder_set_video(video_encoder, obs_get_video());
    if (audio_encoder)
        obs_encoder_set_audio(audio_encoder, obs_get_audio());
    prepareNextObjects(rtmp);
    if (stream_output) {
        signal_handler_t* sh = obs_output_get_signal_handler(stream_output);
        signal_handler_connect(sh, "start", onOutputStart, output_life.get());
        signal_handler_connect(sh, "stop", onOutputStop, output_life.get());
        signal_handler_connect(sh, "activate", onOutputActivate, output_life.get());
        signal_handler_connect(sh, "deactivate", onOutputDeactivate, output_life.get());
    }
    audio_settings = obs_data_create();
    if (!video_encoder) {
        logEncoderFailure("h264");
        return false;
    }
    if (!audio_encoder) {
        logEncoderFailure("aac");
        return false;
    }

    const StreamQualitySize push = streamQualitySize(store->streamQuality);
    qDebug() << "obs raw callback width:" << push.width << "height: " << push.height;
    raw_width = uint32_t(push.width);
    raw_height = uint32_t(push.height);
    // The size first: no frame of this registration may be read at an earlier size.
    postRawJob([push] { SetRecvOBSVideoStreamSize(uint32_t(push.width), uint32_t(push.height)); });
    raw_stream_ready = true;
    syncRawCallbacks();
    return true;
}

void ObsLiveCore::syncRawCallbacks()
{
    // Decided here, carried out in order on the raw callback worker. Only what was added is
    // removed: libobs counts raw video users, and a removal without an addition would leave the
    // count below zero and stop frames for the next broadcast.
    // Not attached while a reset is put off: attached raw callbacks keep libobs from resetting,
    // and the reset is the one this broadcast's start asked for.
    const bool ready = raw_stream_ready && status.obs_started && !reset_pending;
    const bool video = ready && RecvOBSVideoStreamWanted();
    if (video && !raw_video_added) {
        postRawJob([width = raw_width, height = raw_height] {
            video_scale_info info = {};
            info.format = VIDEO_FORMAT_I420;
            info.width = width;
            info.height = height;
            info.range = VIDEO_RANGE_DEFAULT;
            info.colorspace = VIDEO_CS_DEFAULT;
            obs_add_raw_video_callback(&info, obs_raw_video_callback, nullptr);
        });
    } else if (!video && raw_video_added) {
        postRawJob([] { obs_remove_raw_video_callback(obs_raw_video_callback, nullptr); });
    }
    raw_video_added = video;
    const bool audio = ready && RecvOBSAudioStreamWanted();
    if (audio && !raw_audio_added) {
        postRawJob([] {
            audio_convert_info info = {};
            info.samples_per_sec = 44100;
            info.format = AUDIO_FORMAT_16BIT;
            info.speakers = SPEAKERS_STEREO;
            obs_add_raw_audio_callback(0, &info, obs_raw_audio_callback, nullptr);
        });
    } else if (!audio && raw_audio_added) {
        postRawJob([] { obs_remove_raw_audio_callback(0, obs_raw_audio_callback, nullptr); });
    }
    raw_audio_added = audio;
}

bool ObsLiveCore::set_stream_parameters(const char* server, const char* key, int /*unused*/,
                                        int audio_bitrate)
{
    if (!status.obs_started || !stream_output || !video_encoder || !audio_encoder)
        return false;
    last_server = server ? server : "";
    last_key = key ? key : "";
    last_audio_bitrate = audio_bitrate;
    obs_data_t* serviceSettings = obs_data_create();
    obs_data_set_string(serviceSettings, "server", server ? server : "");
    obs_data_set_string(serviceSettings, "key", key ? key : "");
    if (!service) {
        obs_data_t* hotkeys = obs_data_create();
        service = obs_service_create(obs_types::rtmpService, "default_service", serviceSettings, hotkeys);
        obs_data_release(hotkeys);
    } else {
        // Each broadcast goes to the address chosen for it, not to an earlier one.
        obs_service_update(service, serviceSettings);
    }
    obs_data_release(serviceSettings);

    const auto store = CDataCenter::getInstance();
    const StreamQualitySize push = streamQualitySize(store->streamQuality);
    if (video_settings)
        obs_data_release(video_settings);
    video_settings = obs_encoder_get_settings(video_encoder);
    obs_data_set_int(video_settings, "bitrate", push.bitrate);
    obs_data_set_string(video_settings, "encoder", "x264");
    obs_data_set_string(video_settings, "profile", "baseline");
    obs_data_set_int(video_settings, "keyint_sec", 1);
    obs_data_set_bool(video_settings, "abr", true);
    obs_data_set_string(video_settings, "preset", "veryfast");
    obs_encoder_update(video_encoder, video_settings);

    obs_data_set_bool(audio_settings, "cbr", true);
    obs_data_set_int(audio_settings, "bitrate", audio_bitrate);
    if (service)
        obs_service_apply_encoder_settings(service, video_settings, nullptr);

    obs_video_info ovi = {};
    if (obs_get_video_info(&ovi) && ovi.output_format != VIDEO_FORMAT_I420 &&
        ovi.output_format != VIDEO_FORMAT_NV12)
        obs_encoder_set_preferred_video_format(video_encoder, VIDEO_FORMAT_NV12);

    obs_encoder_update(video_encoder, video_settings);
    obs_encoder_update(audio_encoder, audio_settings);
    obs_encoder_set_video(video_encoder, obs_get_video());
    obs_encoder_set_audio(audio_encoder, obs_get_audio());
    obs_output_set_video_encoder(stream_output, video_encoder);
    obs_output_set_audio_encoder(stream_output, audio_encoder, 0);
    obs_output_set_service(stream_output, service);
    uint32_t width = 0, height = 0;
    preferredOutputSize(&width, &height);
    obs_output_set_preferred_size(stream_output, width, height);
    return true;
}

void ObsLiveCore::preferredOutputSize(uint32_t* width, uint32_t* height)
{
    const auto store = CDataCenter::getInstance();
    const StreamQualitySize push = streamQualitySize(store->streamQuality);
    const bool portraitShare = store->liveMode && store->shareAtStart;
    *width = uint32_t(portraitShare ? push.height : push.width);
    *height = uint32_t(portraitShare ? push.width : push.height);
}

void ObsLiveCore::setReconnectSettings(int retries, int delaySec)
{
    reconnect_retries = retries;
    reconnect_delay_sec = delaySec;
}

bool ObsLiveCore::start_stream()
{
    if (!status.obs_started || !stream_output)
        return false;
    hostCall(true);
    endReconnecting();
    return startOutput(false);
}

bool ObsLiveCore::pause_stream(bool pause)
{
    if (!status.obs_started || !stream_output)
        return false;
    hostCall(!pause);
    endReconnecting(); // a retry due later would undo the pause; a start still queued is void
    if (!pause)
        return startOutput(true);
    if (output_life->startAsked && !obs_output_active(stream_output)) {
        // Still connecting: that output is ended on its worker, and a fresh one with the same
        // parameters waits for the resume.
        const std::string server = last_server, key = last_key;
        return core_init_stream() &&
               set_stream_parameters(server.c_str(), key.c_str(), 0, last_audio_bitrate);
    }
    obs_output* output = stream_output;
    output_worker->post([output, life = output_life] { endOutput(output, *life); });
    return true;
}

void ObsLiveCore::stop_stream()
{
    if (!status.obs_started)
        return;
    hostCall(false);
    releaseStreamObjects();
    broadcast_on = false;
}

void ObsLiveCore::hostCall(bool onAir)
{
    ++host_call;
    host_on_air = onAir;
}

bool ObsLiveCore::core_query_stream_stats(uint64_t* /*total_bytes*/)
{
    return false;
}

bool ObsLiveCore::core_query_stream_stats(uint64_t* /*total_bytes*/, int* /*dropped_frames*/)
{
    return false;
}

void ObsLiveCore::core_set_stream_event_handler(LiveStreamEventHandler handler)
{
    stream_event_handler = std::move(handler);
}

void ObsLiveCore::postToContext(void (ObsLiveCore::*handler)(int), int code, int generation, int call)
{
    report_mail.post(
        [this, handler, code, generation, call] { deliverReport(handler, code, generation, call); });
}

void ObsLiveCore::deliverReport(void (ObsLiveCore::*handler)(int), int code, int generation, int call)
{
    // A report counts only when it is of the current set and of a start that serves the host's
    // last call, and that call put the broadcast on air. A set retired since has another
    // generation; after a pause, a stop or a new start, whatever the output reports of an earlier
    // start (its lost connection above all, which would start a retry) is stale: only the host's
    // resume puts a paused broadcast back on air.
    if (generation == stream_generation && call == host_call && host_on_air)
        (this->*handler)(code);
}

void ObsLiveCore::outputStopped(int code)
{
    // A dropped connection, and any failure of a retry, is retried until the retries run out.
    if ((code == OBS_OUTPUT_DISCONNECTED || reconnecting) && reconnect_attempts < reconnect_retries) {
        ++reconnect_attempts;
        reconnecting = true;
        const int token = ++reconnect_token;
        QTimer::singleShot(reconnect_delay_sec * 1000, m_context, [this, token] { retryStream(token); });
        reportStreamEvent(LiveStreamEvent::Reconnecting, 0);
        return;
    }
    endReconnecting();
    reportStreamEvent(LiveStreamEvent::Stopped, code);
}

void ObsLiveCore::outputRefused(int code)
{
    const auto now = std::chrono::steady_clock::now();
    if (refused_call != host_call) {
        refused_call = host_call;
        refused_since = now;
        refused_code = code;
        refusals = 0;
    } else if (code != refused_code) {
        outputStopped(code); // something else went wrong this time
        return;
    }
    ++refusals;
    if (now - refused_since >= std::chrono::milliseconds(refusal_retry_limit_ms) || !stream_output) {
        outputStopped(code);
        return;
    }
    // The first retry goes at once: its start waits for the earlier broadcast's connection to
    // close. Refused again, the server has not yet seen that close: the next waits a little,
    // longer each time, rather than knock at once.
    const int pauseMs = refusals <= 1 ? 0 : std::min(1000, 100 << std::min(refusals - 2, 4));
    qDebug().noquote() << QStringLiteral(
                              "stream output refused while an earlier broadcast of ours may still publish to "
                              "the same server and key: started again in %1 ms")
                              .arg(pauseMs);
    QTimer::singleShot(pauseMs, m_context, [this, call = host_call] {
        // A call of the host's since (pause, stop, a new start) decides instead.
        if (call == host_call && refused_call == call && stream_output)
            startOutput(false);
    });
}

void ObsLiveCore::outputStarted(int)
{
    refused_call = -1;
    if (!reconnecting)
        return; // the first start of a broadcast is not news
    endReconnecting();
    reportStreamEvent(LiveStreamEvent::Reconnected, 0);
}

void ObsLiveCore::retryStream(int token)
{
    if (token != reconnect_token || !stream_output)
        return;
    // The lost output may still be ending (slow on a loaded machine): the start waits for that on
    // the worker, and a start that fails comes back here as a stop.
    startOutput(false);
}

void ObsLiveCore::endReconnecting()
{
    reconnecting = false;
    reconnect_attempts = 0;
    ++reconnect_token; // a pending retry is void
    ++output_epoch;    // and so is a start still queued
}

void ObsLiveCore::reportStreamEvent(LiveStreamEvent event, int code)
{
    if (!stream_event_handler)
        return;
    qDebug() << "stream output event" << int(event) << "code" << code;
    stream_event_handler(event, code);
}
