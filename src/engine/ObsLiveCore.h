#pragma once
// The libobs engine behind LiveCore. One instance runs libobs at a time (libobs is process-wide);
// LiveCore::get_instance makes it on first use. Its implementation is split by concern:
// ObsLiveCore.cpp (start-up, reset, audio channels, shut-down), _Sources, _Display, _Geometry,
// _Stream, _Rivals (where a broadcast publishes, and its rivals there).
//
// The life of a broadcast's outputs, which holds by construction:
// - One set of stream objects (output, encoders, service) per broadcast, taken by the window's thread
//   (core_init_stream). The output of the next broadcast is made ahead on a thread of its own (the
//   object maker): making it touches fresh memory, and on a busy machine each page fault on it waits
//   for the process's memory map lock, which threads mapping and unmapping the last broadcast's
//   buffers hold. The encoders are kept from broadcast to broadcast: a set's pair goes back to the
//   idle pairs once its output is released (unless a start that never sent anything left them set
//   up for its video: those go), and the maker makes one more only when no pair is idle
//   (so a broadcast stopped and started again at once finds one), so their number is bounded by the
//   sets alive at once, not by the broadcasts made (libobs keeps a name for each encoder that ever
//   encoded until it shuts down). The first output and pair are made on the window's thread at the
//   first video reset, before any broadcast. What is made ahead or kept is bound to libobs' current
//   video when taken; no reset happens while the maker makes something (it holds the video gate).
//   Each set has a worker (StreamWorker) on a pooled thread; only that worker starts, stops and
//   releases the set's output, in the order the window's thread posted the calls. The window's
//   thread only posts, and never waits for libobs' output threads; it does not make or join the
//   workers' threads either (StreamWorker::Keeper does).
// - The window's thread takes no lock that a worker, the maker or libobs' output threads hold: what
//   they hand it (made objects, idle pairs, the outputs' reports) comes through WindowMailbox, and
//   what it hands a set's start goes with the posted job. A set's own lock (OutputLife::mutex) is
//   taken by its worker and libobs' output threads only.
// - Retries of the engine (outputStopped -> retryStream) and resumes post a start to the current
//   set's worker; a start is void once a later call (pause, stop, a new start) has bumped the
//   epoch.
// - Rivals: earlier broadcasts of ours that publish to the same place (PublishTarget: the server
//   as the host's room names it or as the addresses its name resolves to, the port, the
//   application and the stream key), and the set's own earlier connection (a pause and resume).
//   A start never waits for a lookup: the place is parsed from the address on the set's worker,
//   the output starts at once (libobs' connect thread resolves the name, the one lookup the host
//   waits for), and the name is looked up beside it on a thread of its own that nothing waits for
//   or joins (lookUpBeside). A start waits, on its worker and at most earlier_end_limit_ms, for
//   rivals known to be at its place that still publish to close their connection (a server takes
//   one publisher of a key); one that never got through its handshake is not waited for. A server
//   sees a connection close only after this side has closed it (seconds later through a relay or on
//   a loaded machine), so a start whose publish is refused while a rival publishes, is in its
//   handshake, or closed its connection here less than refusal_retry_limit_ms before, was refused
//   on its account and goes again (outputRefused), after a pause that grows, within
//   refusal_retry_limit_ms from its first refusal. A broadcast of ours at the same port,
//   application and key under another name whose addresses are not known yet counts as a rival
//   there. A refusal with no rival (someone else holds the key, or a broadcast of ours to another
//   key or server) is reported at once. Retired sets stay known as rivals until their connection
//   has been closed that long.
// - An output's reports are judged against the host's last call, not only against their set (a
//   paused set is still the current one): each start carries the host's call it serves (the
//   host's start or resume, or the engine's retry of it), and its reports count only while that
//   call is the host's last and put the broadcast on air. So after a pause, a stop or a new start
//   no report (a lost connection, a stop, a start) starts the output again or changes what the
//   host asked for; only the host's resume puts a paused broadcast back on air. A set handed to its release
//   (retireOutputSet) is no longer reachable from the window's thread: nothing posts to it, nothing starts it
//   again; its worker ends it, releases it and ends.
// - An RTMP output's connect thread detaches itself, and libobs joins it in a stop or a release
//   that comes while it runs. So nothing stops or releases an output while its connect thread
//   runs: the worker waits for the thread's report (start or stop) and for its end first.
// - Every report of an output (start, stop, activate, deactivate) carries its own set: the
//   handlers are connected once, when the set is made, with the set's OutputLife as their data,
//   and the set's generation is fixed there. A report of a set retired since is dropped on the
//   window's thread by that generation, never by a value read from the engine when the report
//   runs. Nothing disconnects them: libobs holds a signal's lock through its handlers and a
//   disconnect waits for it, so the window's thread never waits for a handler of an old set.
// - A broadcast keeps the video its start set. From core_init_stream until stop_stream (live or
//   paused, over RTMP or through the raw frames of a co-host room) core_reset_video refuses with
//   OBS_VIDEO_CURRENTLY_ACTIVE and changes nothing, as libobs refuses while encoders or raw
//   callbacks are attached. Applying it later instead (a pause opens the way) would resume the
//   broadcast on another video: a share set up while live resets to the screen at the settings'
//   frame rate, and the resumed stream would go out at that size and rate.
// - Outside a broadcast a reset frees the video that encoders and outputs of earlier broadcasts
//   were bound to. It happens only while the video gate (VideoGate) is open and no raw callback
//   is attached: no output of any set, current or ending, can still begin data capture (a start
//   posted and not run, or a start run and its stop not reported) or still has encoders attached
//   to the video (until libobs' "deactivate"), and no raw callback job is queued. Otherwise the
//   reset is put off (core_reset_video answers OBS_VIDEO_CURRENTLY_ACTIVE) and tried again from a
//   timer on the window's thread until that holds; the window's thread never calls
//   obs_reset_video before (it would only wait for the graphics thread's frame to be refused).
//   The reset put off is the one the next start asked for (the live control resets before it
//   makes the set): that start waits for it, at most kStartWaitLimitMs, after which it ends as a
//   failed start (a stop report); raw callbacks are attached once it is done. A set made before
//   the last reset is made anew, with the same parameters, at its next start, so that its encoders
//   and output are bound to the video that is current at every start, resume and retry.
// - Shut-down ends the current set and joins every worker (the raw callback worker too) before
//   libobs goes. Meanwhile it cuts short every name lookup still under way: libobs joins a connect
//   thread that looks its server's name up, with no way to call the lookup off, so the connect
//   threads' lookups go through the program's own getaddrinfo, whose wait a quit ends whatever the
//   resolver (ConnectLookups, cutNameLookups).

#include "engine/LiveCore.h"
#include "engine/LiveCoreState.h"
#include "engine/LiveVideoEncoder.h"
#include "engine/PublishTarget.h"
#include "engine/StreamWorker.h"
#include "engine/VideoGate.h"
#include "engine/WindowMailbox.h"

#include <obs.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class QObject;
struct obs_data;
struct obs_encoder;
struct obs_output;
struct obs_service;
struct calldata;

class ObsLiveCore : public LiveCore
{
public:
    ObsLiveCore();
    ~ObsLiveCore() override;

    bool core_startup(const char* bin_path, const char* data_path, const char* module_config_path) override;
    void core_load_modules() override;
    int core_reset_video(int base_w, int base_h, int out_w, int out_h, int fps) override;
    bool core_reset_audio(int samples_per_sec, int layout) override;
    void core_init_audio_devices() override;
    bool init_audio_info(const char* source_type, bool keep) override;
    bool core_create_scene(const char* name) override;
    void core_set_channel_source(const char* type, const char* device_id, const char* name,
                                 int channel) override;
    void core_set_mic_source(bool on) override;
    void core_set_desktop_audio_source(bool on) override;
    void core_shutdown() override;
    bool core_is_started() const override { return status.obs_started; }

    bool core_create_camera_source(const char* name) override;
    bool core_create_image_source(const char* name, int unused) override;
    bool core_create_monitor_source(const char* name) override;
    bool core_create_win_capture_source(const char* name) override;
    bool core_duplicate_source(const char* from, const char* to) override;
    bool source_set_camera_device(const char* device, const char* source) override;
    bool source_set_image_file(const char* name, const QString& file, bool unused) override;
    bool core_set_win_capture_source(const char* window, const char* source) override;
    void source_set_camera_enabled(const char* name, bool on) override;
    void source_set_flip_vertically(const char* name, bool on) override;
    void source_set_rotation(const char* name, int degrees) override;

    bool scene_add_source(const char* scene_name, obs_source* source, const char* name,
                          bool visible) override;
    void scene_remove_source(const char* name) override;
    bool scene_has_source(const char* name) override;
    int scene_get_source_order(const char* name, int* position, int* count) override;
    void scene_move_source_order(const char* name, int steps) override;

    int core_get_camera_count() override;
    int core_get_win_count() override;
    int core_get_audio_count() override;
    const char* core_get_camera_name(int index) override;
    const char* core_get_win_name(int index) override;
    const char* core_get_audio_name(int index) override;
    bool init_camera_info(obs_source* source) override;
    bool init_windows_info(obs_source* source) override;

    void source_set_mic_volume(float volume) override;
    void source_set_desktop_volume(float volume) override;
    float source_get_mic_volume() override;

    bool core_create_main_display(LiveWindowHandle window, bool show) override;
    void core_update_preview_scale(int width, int height) override;
    float core_get_preview_scale() override;
    bool core_get_preview_rect(int* x, int* y, int* width, int* height) override;
    bool core_create_display(const char* source, LiveWindowHandle window) override;
    bool core_destory_display(const char* source) override;
    bool core_destroy_main_display(const char* source) override;
    bool core_destroy_source_display(const char* source) override;
    void core_destroy_setting_display(const char* source) override;
    void core_set_source_display(LiveWindowHandle window) override;
    bool core_resize_display(LiveWindowHandle window) override;

    bool core_init_stream() override;
    bool set_stream_parameters(const char* server, const char* key, int unused, int audio_bitrate) override;
    bool start_stream() override;
    bool pause_stream(bool pause) override;
    void stop_stream() override;
    bool core_query_stream_stats(uint64_t* total_bytes) override;
    bool core_query_stream_stats(uint64_t* total_bytes, int* dropped_frames) override;
    void core_set_stream_event_handler(LiveStreamEventHandler handler) override;

    void scene_set_source_pos(const char* name, int x, int y) override;
    void scene_set_source_posf(const char* name, float x, float y, bool portrait) override;
    void scene_set_source_posf_abs(const char* name, float x, float y, bool portrait,
                                   bool canvas_units) override;
    void scene_set_source_size(const char* name, int width, int height, bool portrait,
                               bool force_640x480) override;
    void scene_set_source_sizef(const char* name, float width, float height, bool portrait,
                                bool force_640x480) override;
    void scene_set_share_source_size(const char* name, int width, int height, bool portrait,
                                     bool force_640x480) override;
    void scene_set_source_base_size(const char* name, float width, float height, int unused,
                                    bool force_640x480, bool canvas_units) override;
    bool scene_get_source_transform(const char* name, int* x, int* y, float* x_scale,
                                    float* y_scale) override;
    bool scene_get_source_rect(const char* name, int* x, int* y, float* width, float* height) override;
    bool scene_get_source_rectf(const char* name, float* x, float* y, float* width, float* height) override;

    // ---- read-backs and settings for tests and benchmarks -------------------------------------
    const LiveCoreState& state() const { return status; }
    // Stands a picture in for the host camera on machines without one (the benchmarks' scene):
    // "camera source" becomes a picture of `file`, out of the scene until a caller adds it, and
    // the camera list holds one entry, so the canvas code places it as it places a camera.
    bool standInCameraPicture(const QString& file);
    obs_output* streamOutput() const { return stream_output; }
    // Reconnect settings of start_stream (20 retries, 10 s apart); tests shorten them.
    static constexpr int kReconnectRetries = 20;
    static constexpr int kReconnectDelaySec = 10;
    void setReconnectSettings(int retries, int delaySec);
    // How long a start waits for a rival (an earlier broadcast of ours to the same server and key)
    // to close its connection; also how long after a rival closed its connection here the server
    // may still take it for publishing, and how long after a first refusal for it a start is tried
    // again. Tests change each.
    static constexpr int kEarlierEndLimitMs = 15000;
    void setEarlierEndLimit(int ms) { earlier_end_limit_ms = ms; }
    void setRefusalRetryLimit(int ms) { refusal_retry_limit_ms = ms; }
    // What the current broadcast's video encoder has done (zero outside a broadcast): frames handed,
    // encoded, dropped for lag, the delay.
    LiveVideoEncoder::Figures videoFigures() const { return LiveVideoEncoder::figuresOf(video_encoder); }
    // The type of the video encoders made from now on (benchmarks compare libobs' own "obs_x264",
    // whose module they load themselves).
    static void setVideoEncoderType(const char* id) { video_encoder_type = id; }
    // Encoder pairs made so far (they are kept for the next broadcasts), and the pool's threads.
    int encoderPairsMade() const { return encoder_pairs_made; }
    int workerThreads() const { return worker_keeper.threads(); }
    // Sets handed to their release whose worker is not done yet.
    int outputsEnding() const;
    // How long a start may wait for a video reset put off by an earlier broadcast's output still
    // ending: as long as that output's handshake may last (librtmp gives up after 30 s). Tests
    // shorten it.
    static constexpr int kStartWaitLimitMs = 30000;
    void setStartWaitLimit(int ms) { start_wait_limit_ms = ms; }
    // Called on libobs' output thread at the top of every start and stop report of an output,
    // with the signal's name; tests hold a report there. Set it before the first broadcast.
    void setOutputReportHook(std::function<void(const char*)> hook) { output_report_hook = std::move(hook); }
    // A broadcast is on (core_init_stream made its set, stop_stream has not ended it).
    bool broadcastOn() const { return broadcast_on; }
    // Number of draw registrations attached to a window's display by this engine.
    int drawRegistrations(LiveWindowHandle window) const;
    // libobs' raw video and audio callbacks are attached (or on their way, on the raw callback worker).
    bool rawVideoAttached() const { return raw_video_added; }
    bool rawAudioAttached() const { return raw_audio_added; }
    // A video reset is put off until the outputs that can still begin data capture are gone.
    bool videoResetPending() const { return reset_pending; }
    // Resets libobs carried out (or tried: a failed one may have freed the video too).
    int videoResetsDone() const { return video_serial; }
    const VideoGate& videoGate() const { return video_gate; }

    // The libobs log handler: one line of at most 4095 characters to the debugger output.
    static void obs_log_to_debugger(int level, const char* format, va_list args, void* param);

private:
    // ---- start-up, audio ----
    void releaseAudioEntries(const char* entryName, int channel);

    // ---- displays ----
    obs_display* get_display(LiveWindowHandle window);
    void destroyDisplay(LiveWindowHandle window);
    void windowGone(LiveWindowHandle window);
    void windowResized(LiveWindowHandle window, int width, int height);
    void windowSeen(LiveWindowHandle window, bool seen);
    void fitPreview(int width, int height, bool withMargin, bool storeShownSize);

    // ---- sources ----
    obs_source* createVideoSource(const char* type, const char* obsName, const char* tableName, int subtype);
    obs_scene_item* findItem(const char* name) const;
    std::vector<ObsListItem> readPropertyList(obs_source* source, const char* property, bool logItems);

    // ---- geometry ----
    void setPosition(const char* name, float x, float y);
    void setItemSize(int op, const char* name, float width, float height, bool portrait, bool force640x480,
                     bool canvasUnits);

    // ---- video reset ----
    int applyPendingReset();
    void scheduleResetRetry();

    // ---- stream ----
    // One set's output as its threads see it: the engine (window's thread), the set's worker and
    // libobs' output threads. Guarded by `mutex`.
    struct OutputLife {
        // Taken by the set's worker and libobs' output threads, never by the window's thread.
        std::mutex mutex;
        std::condition_variable changed;
        // Fixed when the set is made: whom the set reports to, and as which broadcast.
        ObsLiveCore* core = nullptr;
        int generation = 0;
        // A start was asked for (on the window's thread) and the output has reported neither its
        // start nor a stop since: an RTMP output is then in libobs' connect thread or about to be.
        std::atomic<bool> startAsked{false};
        VideoGate* gate = nullptr;
        VideoGate::Holder holder;
        bool running = false;    // started, and its stop not reported yet
        bool connecting = false; // started, and neither its start nor its stop reported yet
        // Between libobs' "activate" and "deactivate": the encoders are attached to the video.
        // libobs reports the stop, and lets a reset through, before its end thread has detached
        // them from the video; "deactivate" comes once it has.
        bool capturing = false;
        pid_t reporter = 0; // the thread of the last report
        int startCall = 0;  // the host's call that the last start served (see host_call)
        // Where its starts publish (parsed by its first start, on its worker; the addresses come
        // from the lookup beside its connection, when it is done), whether it publishes
        // there now (its start reported and its stop not yet: the output closes its connection
        // before it reports the stop), how often it has, and when its connection last closed here.
        PublishTarget target;
        std::string targetServer; // the address and key `target` was resolved from
        std::string targetKey;
        bool connected = false;
        int connects = 0;
        std::chrono::steady_clock::time_point closed;
        // Earlier sets of ours when the last start was asked for: the rivals of that start.
        std::vector<std::weak_ptr<OutputLife>> earlier;
        // Read by the window's thread without the lock: the worker has released the output (its
        // connection is closed, nothing of it is attached to the video), and when its connection
        // last closed here (steady clock, ms; 0: it never published).
        std::atomic<bool> released{false};
        std::atomic<long long> lastCloseMs{0};
        // The output publishes at `target` (or may, as far as its addresses are known), is in its
        // handshake there, or closed its connection there less than `graceMs` ago (call with the
        // mutex held).
        bool mayPublish(const PublishTarget& at, std::chrono::steady_clock::time_point now,
                        int graceMs) const;
        void noteClosed(); // the connection closed here (call with the mutex held)
        // The gate is held while the output runs or its encoders are still attached (call with
        // the mutex held); a start posted and not yet run holds it as a job of its own.
        void updateGate();
    };
    // Looks `host` up on a thread of its own and gives `life` its addresses, unless its place has
    // changed meanwhile; nobody waits for it or joins it (a quit cuts it short).
    static void lookUpBeside(std::shared_ptr<OutputLife> life, std::string server, std::string key,
                             std::string host);
    // The set's handlers, on libobs' output threads (their data is the set's OutputLife).
    static void onOutputStart(void* data, calldata* params);
    static void onOutputStop(void* data, calldata* params);
    static void onOutputActivate(void* data, calldata* params);
    static void onOutputDeactivate(void* data, calldata* params);
    void releaseStreamObjects();
    // A set's encoders, kept from broadcast to broadcast (see the invariant).
    struct EncoderPair {
        obs_encoder* video = nullptr;
        obs_encoder* audio = nullptr;
    };
    static obs_output* makeOutput(bool rtmp);
    static inline std::atomic<const char*> video_encoder_type{LiveVideoEncoder::kId};
    static EncoderPair makeEncoders();
    static void dropEncoders(EncoderPair& pair);
    // Neither encoder runs nor is still set up for an earlier broadcast.
    static bool reusable(const EncoderPair& pair);
    // An output made ahead of the kind asked for (RTMP or the MPEG-TS muxer), or null.
    obs_output* takeReadyOutput(bool rtmp);
    // An idle pair, or null ones.
    EncoderPair takeIdleEncoders();
    // Has outputs made on the object maker until kReadyObjectSets are made or on their way (two:
    // a broadcast started again at once does not find the maker still at work), and a pair of
    // encoders when none is idle or on its way.
    void prepareNextObjects(bool rtmp);
    // The first output and pair, made on the window's thread when libobs first has a video (at
    // start-up, before any broadcast and with libobs' threads idle), so the first broadcast need not.
    void makeFirstObjects();
    void dropReadyObjects();
    // Hands the output set to its worker to be ended and released there, and keeps the worker
    // until it is done.
    void retireOutputSet();
    // On the worker: stops the output as the host asked, once its connect thread is over (a
    // broadcast still connecting is ended before it sends anything), and waits for its stop.
    static void endOutput(obs_output* output, OutputLife& life);
    // Posts a job to the raw callback worker; it holds the video gate until it has run.
    void postRawJob(std::function<void()> job);
    // Makes the stream objects anew with the last parameters (a video reset came in between),
    // keeping the engine's retry state.
    bool renewOutputSet();
    void reapRetiredOutputs();
    // Adds and removes the raw frame callbacks, in order: libobs takes a removal only between two
    // frames, and the encoders encode inside a frame, so a removal can wait a long while.
    StreamWorker* rawCallbackWorker();
    void syncRawCallbacks();
    void joinRetiredOutputs();
    // Starts the output on its worker (once a lost or paused output has ended); false only when
    // there is no output. A start that libobs refuses is reported as a stop with an error.
    bool startOutput(bool setPreferredSize);
    // The push size, width and height swapped for a portrait broadcast started while sharing.
    static void preferredOutputSize(uint32_t* width, uint32_t* height);
    // Queues a report for the GUI thread (from any thread); it runs there unless its set has been
    // retired since or its start no longer serves the host's last call.
    void postToContext(void (ObsLiveCore::*handler)(int), int code, int generation, int call);
    void deliverReport(void (ObsLiveCore::*handler)(int), int code, int generation, int call);
    // A start that waited for a put-off reset longer than kStartWaitLimitMs ends as a failed start.
    void startWaitExpired(int epoch);
    void outputStopped(int code);
    // A start refused while an earlier broadcast still published to the same server: started
    // again (once that one has closed) within the limit, else reported as any failed start.
    void outputRefused(int code);
    void outputStarted(int);
    void retryStream(int token);
    void endReconnecting();
    // Books a call of the host's (start, pause, resume, stop) as the last one.
    void hostCall(bool onAir);
    void reportStreamEvent(LiveStreamEvent event, int code);

    LiveCoreState status;
    bool first_audio_probe = true;
    obs_service* service = nullptr;
    obs_data* video_settings = nullptr;
    obs_data* audio_settings = nullptr;
    obs_encoder* video_encoder = nullptr;
    obs_encoder* audio_encoder = nullptr;
    obs_output* stream_output = nullptr;

    // The preview rectangle (preview pixels) and scale.
    float preview_wnd_scale = 0;
    int preview_x = 0;
    int preview_y = 0;
    int preview_width = 800;
    int preview_height = 600;

    QObject* m_context = nullptr; // GUI-thread context of timers and the quit connection
    // What the outputs report, and what the maker and the workers hand back (made outputs, idle
    // encoder pairs), on their way to the window's thread.
    WindowMailbox report_mail;
    WindowMailbox object_mail;
    QObject* m_windowWatch = nullptr; // destroys a display before its window goes
    bool modules_loaded = false;
    bool torn_down = false;
    // Raw frames: the stream objects are set up (raw_stream_ready) for frames of this size, and
    // libobs' callbacks are attached only while a function sits in the matching slot.
    bool raw_stream_ready = false;
    bool raw_video_added = false;
    bool raw_audio_added = false;
    uint32_t raw_width = 0;
    uint32_t raw_height = 0;
    int reconnect_retries = kReconnectRetries;
    int reconnect_delay_sec = kReconnectDelaySec;
    // The engine's own retries after a lost connection (GUI thread): attempts made so far, and a
    // token that a pending retry must still hold to run.
    bool reconnecting = false;
    int reconnect_attempts = 0;
    int reconnect_token = 0;
    std::map<LiveWindowHandle, int> draw_registrations;
    std::function<void(const char*)> output_report_hook;
    LiveStreamEventHandler stream_event_handler;
    // Starts and joins the workers' threads (declared before them: it outlives them).
    StreamWorker::Keeper worker_keeper;
    // Runs the calls on the current output set that wait for the network or for the output's
    // threads (start, stop, release), so the GUI thread never does; ended sets stay with their
    // worker until it is done.
    std::unique_ptr<StreamWorker> output_worker;
    // The current set's life, shared with the jobs of its worker and libobs' output threads.
    std::shared_ptr<OutputLife> output_life;
    std::vector<std::unique_ptr<StreamWorker>> retired_workers;
    // The lives of retired sets that may still publish at their server, as far as the server can
    // tell (a stopped broadcast sends what it has before it closes, and the server sees the close
    // late): kept until they are released and their connection closed refusal_retry_limit_ms ago.
    // A new start's rivals are among them (see the invariant).
    std::vector<std::shared_ptr<OutputLife>> ending_lives;
    void forgetEndedLives();
    int earlier_end_limit_ms = kEarlierEndLimitMs;
    std::atomic<int> refusal_retry_limit_ms{kEarlierEndLimitMs};
    // The host's call whose start was first refused for an earlier broadcast, when, with what
    // code, and how often it has been refused since.
    int refused_call = -1;
    std::chrono::steady_clock::time_point refused_since;
    int refused_code = 0;
    int refusals = 0;
    std::unique_ptr<StreamWorker> raw_worker;
    // Makes the next sets' outputs and encoders; what it made comes back through object_mail into
    // ready_outputs and idle_encoders (the window's thread alone touches these).
    static constexpr int kReadyObjectSets = 2;
    struct ReadyOutput {
        obs_output* output = nullptr;
        bool rtmp = true;
    };
    std::unique_ptr<StreamWorker> object_maker;
    std::vector<ReadyOutput> ready_outputs;
    int outputs_making = 0;
    std::vector<EncoderPair> idle_encoders;
    int encoders_making = 0;
    int encoder_pairs_made = 0;
    // Bumped by every call that supersedes a queued start (pause, stop, a new start): such a start
    // does not run.
    std::atomic<int> output_epoch{0};
    // The last parameters given, so that a pause while connecting can set up a fresh output.
    std::string last_server;
    std::string last_key;
    int last_audio_bitrate = 0;
    // Bumped for each set of stream objects (window's thread); a set keeps the value it was made
    // with, so a late report of an earlier output is dropped.
    int stream_generation = 0;
    // From core_init_stream until stop_stream: the broadcast keeps its video (no reset).
    bool broadcast_on = false;
    // The host's last call (window's thread): bumped by start_stream, pause_stream and
    // stop_stream, and whether that call put the broadcast on air (a start or resume).
    int host_call = 0;
    bool host_on_air = false;

    // Video resets (window's thread): what keeps them off, the reset put off, and a start that
    // waits for it (valid while output_epoch still holds start_waiting_epoch).
    VideoGate video_gate;
    bool reset_pending = false;
    bool reset_retry_scheduled = false;
    static constexpr int kFirstResetRetryMs = 20;
    static constexpr int kLastResetRetryMs = 320;
    int reset_retry_ms = kFirstResetRetryMs;
    obs_video_info pending_video = {};
    bool start_waiting = false;
    bool start_waiting_preferred = false;
    int start_waiting_epoch = 0;
    int start_wait_limit_ms = kStartWaitLimitMs;
    // Bumped by every reset libobs carried out; a set remembers the one it was made for.
    int video_serial = 0;
    int set_video_serial = 0;
};
