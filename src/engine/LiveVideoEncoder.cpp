#include "engine/LiveVideoEncoder.h"

#include "engine/ObsEncoderGlue.h"

#include <obs-module.h>
#include <obs.h>
#include <util/platform.h>

extern "C" {
#include <x264.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int64_t kNoPacket = INT64_MIN;

struct SharedFigures {
    std::atomic<uint64_t> handed{0};
    std::atomic<uint64_t> encoded{0};
    std::atomic<uint64_t> droppedForLag{0};
    std::atomic<uint64_t> packets{0};
    std::atomic<int64_t> delayMs{0};
    std::atomic<int64_t> longestDelayMs{0};
    std::atomic<uint64_t> firstFrameNs{0};
    std::atomic<double> rateRaise{1.0};
    std::atomic<int64_t> lastPacketUsec{kNoPacket};
};

std::mutex g_figuresMutex;
std::map<const obs_encoder*, std::shared_ptr<SharedFigures>> g_figures;
std::atomic<int> g_lagBoundMs{LiveVideoEncoder::kLagBoundMs};

std::shared_ptr<SharedFigures> freshFigures(const obs_encoder* encoder)
{
    auto figures = std::make_shared<SharedFigures>();
    std::lock_guard<std::mutex> lock(g_figuresMutex);
    g_figures[encoder] = figures;
    return figures;
}

std::shared_ptr<SharedFigures> figuresFor(const obs_encoder* encoder)
{
    std::lock_guard<std::mutex> lock(g_figuresMutex);
    const auto it = g_figures.find(encoder);
    return it == g_figures.end() ? nullptr : it->second;
}

void logFromX264(void*, int level, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    const size_t length = std::strlen(text);
    if (length && text[length - 1] == '\n')
        text[length - 1] = '\0';
    blog(level <= X264_LOG_ERROR ? LOG_ERROR : level == X264_LOG_WARNING ? LOG_WARNING : LOG_INFO,
         "[x264 live] %s", text);
}

// A frame copied out of libobs' buffer, waiting for the encoder.
struct Picture {
    std::vector<uint8_t> bytes;
    uint8_t* plane[3] = {};
    int stride[3] = {};
    int planes = 0;
    uint64_t reachedNs = 0; // when libobs handed it over
};

// A packet x264 put out, waiting to go back to libobs.
struct Packet {
    std::vector<uint8_t> bytes;
    int64_t pts = 0;
    int64_t dts = 0;
    bool keyframe = false;
    uint64_t reachedNs = 0;
};

using FrameBacklog = LiveVideoEncoder::Backlog<std::unique_ptr<Picture>>;

class Encoder
{
public:
    Encoder(obs_data_t* settings, obs_encoder_t* encoder) : m_encoder(encoder), m_figures(freshFigures(encoder))
    {
        m_open = open(settings);
        if (m_open)
            m_thread = std::thread([this] { run(); });
    }
    ~Encoder()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_context)
            x264_encoder_close(m_context);
        if (m_figures->handed == 0)
            return; // set up for a start that never sent anything
        blog(LOG_INFO,
             "[livecore] video encoding ended: %llu frames handed, %llu encoded, %llu dropped for lag; "
             "delay %lld ms at the end, %lld ms at the longest",
             (unsigned long long)m_figures->handed.load(), (unsigned long long)m_figures->encoded.load(),
             (unsigned long long)m_figures->droppedForLag.load(), (long long)m_figures->delayMs.load(),
             (long long)m_figures->longestDelayMs.load());
    }
    bool isOpen() const { return m_open; }

    // On libobs' video thread, once a frame: the frame joins the backlog, and the oldest packet
    // ready goes back.
    bool encode(encoder_frame* frame, encoder_packet* packet, bool* received)
    {
        *received = false;
        const uint64_t now = os_gettime_ns();
        if (m_figures->handed++ == 0)
            m_figures->firstFrameNs = now;
        int64_t pts = 0;
        const bool placed = m_streamClock.place(frame->pts, now, &pts);
        std::unique_ptr<Picture> picture;
        if (placed) {
            picture = freePicture();
            copyFrame(*frame, *picture);
            picture->reachedNs = now;
        }
        // A frame that came while libobs' video thread had been away a while, not one of a run
        // handed at once (libobs catching up after a stall, or after a slow drawing): only then is
        // this call worth a wait. (Measured from the last call's return: a wait in that call must
        // not make the next one of a run look paced.)
        const bool paced = m_lastReturnNs == 0 || now - m_lastReturnNs >= m_frameNs / 4;

        std::unique_lock<std::mutex> lock(m_mutex);
        if (placed) {
            m_backlog.arrive(pts, std::move(picture), m_dropped);
            recycleDropped();
            m_wake.notify_one();
        } else {
            ++m_figures->droppedForLag; // time the stream skipped already
        }
        // The encoder takes this frame now and has lately taken less than the wait for one: its
        // packet is worth waiting for. (A wait that cannot end in the packet only keeps libobs'
        // video thread from its next frame.)
        if (m_ready.empty() && paced && placed && !m_busy && m_backlog.size() == 1 && m_lastEncodeNs < m_waitNs) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(m_waitNs);
            m_done.wait_until(lock, until, [this] { return !m_ready.empty() || m_failed || (!m_busy && m_backlog.empty()); });
        }
        if (m_failed)
            return false;
        if (m_ready.empty()) {
            lock.unlock();
            m_lastReturnNs = os_gettime_ns();
            return true;
        }
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();

        packet->data = m_current.bytes.data();
        packet->size = m_current.bytes.size();
        packet->type = OBS_ENCODER_VIDEO;
        packet->pts = m_current.pts;
        packet->dts = m_current.dts;
        packet->keyframe = m_current.keyframe;
        *received = true;
        ++m_figures->packets;
        m_figures->lastPacketUsec = m_current.dts * 1000000 / int64_t(m_fpsNum);
        const int64_t delayMs = int64_t(os_gettime_ns() - m_current.reachedNs) / 1000000;
        m_figures->delayMs = delayMs;
        if (delayMs > m_figures->longestDelayMs)
            m_figures->longestDelayMs = delayMs;
        m_lastReturnNs = os_gettime_ns();
        return true;
    }

    bool extraData(uint8_t** data, size_t* size)
    {
        if (m_header.empty())
            return false;
        *data = m_header.data();
        *size = m_header.size();
        return true;
    }
    bool seiData(uint8_t** data, size_t* size)
    {
        if (m_sei.empty())
            return false;
        *data = m_sei.data();
        *size = m_sei.size();
        return true;
    }
    bool update(obs_data_t* settings)
    {
        // Only the bit rate may change on a running encoder; the encoder's thread takes it.
        const int bitrate = int(obs_data_get_int(settings, "bitrate"));
        if (!m_context || bitrate <= 0)
            return false;
        m_askedBitrate = bitrate;
        return true;
    }
    static void videoInfo(video_scale_info* info)
    {
        if (info->format != VIDEO_FORMAT_NV12 && info->format != VIDEO_FORMAT_I420)
            info->format = VIDEO_FORMAT_NV12;
    }

private:
    // The encoder's own thread: takes the frames in turn (FrameBacklog says which) and encodes them.
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_backlog.empty(); });
            if (m_stop)
                break;
            FrameBacklog::Taken taken;
            m_backlog.take(taken, m_dropped);
            recycleDropped();
            const double raise = m_backlog.rateRaise(m_rateWindowPts);
            m_busy = true;
            lock.unlock();

            m_figures->rateRaise = raise;
            adjustRate(raise);
            Packet out;
            bool got = false;
            const uint64_t started = os_gettime_ns();
            const bool ok = encodePicture(*taken.item, taken.pts, taken.keyframe, out, &got);
            out.reachedNs = taken.item->reachedNs;
            const uint64_t took = os_gettime_ns() - started;

            lock.lock();
            m_busy = false;
            m_lastEncodeNs = took;
            recycle(std::move(taken.item));
            if (!ok)
                m_failed = true;
            else if (got)
                m_ready.push_back(std::move(out));
            m_done.notify_all();
        }
    }

    bool encodePicture(const Picture& in, int64_t pts, bool keyframe, Packet& out, bool* got)
    {
        x264_picture_t picture;
        x264_picture_init(&picture);
        picture.i_pts = pts;
        picture.img.i_csp = m_params.i_csp;
        picture.img.i_plane = in.planes;
        for (int plane = 0; plane < in.planes; ++plane) {
            picture.img.plane[plane] = in.plane[plane];
            picture.img.i_stride[plane] = in.stride[plane];
        }
        // A keyframe every keyint_sec seconds of the stream's time, not every so many frames sent.
        if (keyframe && m_keyintPts > 0)
            picture.i_type = X264_TYPE_IDR;
        ++m_figures->encoded;
        x264_picture_t result;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int bytes = x264_encoder_encode(m_context, &nals, &count, &picture, &result);
        if (bytes < 0) {
            blog(LOG_WARNING, "[livecore] x264 failed to encode a frame");
            return false;
        }
        if (bytes == 0 || count == 0)
            return true;
        out.bytes.assign(nals[0].p_payload, nals[0].p_payload + bytes); // the NAL units lie one after another
        out.pts = result.i_pts;
        out.dts = result.i_dts;
        out.keyframe = result.b_keyframe != 0;
        *got = true;
        return true;
    }

    // The rate x264 is told: the rate asked for, raised by the share of frames dropped lately, so
    // the frames sent carry it all. Changed when it moves by a tenth, at most twice a second.
    void adjustRate(double raise)
    {
        const int asked = m_askedBitrate;
        const int target = int(asked * raise + 0.5);
        const uint64_t now = os_gettime_ns();
        const bool askedAnew = asked != m_rateAsked;
        const bool moved = std::abs(target - m_rateTold) * 10 > m_rateTold || (raise == 1.0 && target != m_rateTold);
        if (!askedAnew && (!moved || now - m_rateChangedNs < 500000000ull))
            return;
        m_params.rc.i_bitrate = target;
        m_params.rc.i_vbv_max_bitrate = target;
        m_params.rc.i_vbv_buffer_size = asked; // a second of the rate asked for
        if (x264_encoder_reconfig(m_context, &m_params) == 0) {
            m_rateTold = target;
            m_rateAsked = asked;
            m_rateChangedNs = now;
        }
    }

    void copyFrame(const encoder_frame& frame, Picture& to) const
    {
        const int planes = m_params.i_csp == X264_CSP_NV12 ? 2 : 3;
        size_t rows[3];
        size_t total = 0;
        for (int plane = 0; plane < planes; ++plane) {
            rows[plane] = plane == 0 ? size_t(m_params.i_height) : size_t(m_params.i_height + 1) / 2;
            total += size_t(frame.linesize[plane]) * rows[plane];
        }
        if (to.bytes.size() < total)
            to.bytes.resize(total);
        uint8_t* at = to.bytes.data();
        for (int plane = 0; plane < planes; ++plane) {
            const size_t size = size_t(frame.linesize[plane]) * rows[plane];
            std::memcpy(at, frame.data[plane], size);
            to.plane[plane] = at;
            to.stride[plane] = int(frame.linesize[plane]);
            at += size;
        }
        to.planes = planes;
    }

    std::unique_ptr<Picture> freePicture()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty()) {
                std::unique_ptr<Picture> picture = std::move(m_free.back());
                m_free.pop_back();
                return picture;
            }
        }
        return std::make_unique<Picture>();
    }
    // Under m_mutex. A few pictures are kept for the next frames; the rest go back to the system.
    void recycle(std::unique_ptr<Picture> picture)
    {
        if (m_free.size() < kFreePictures)
            m_free.push_back(std::move(picture));
    }
    void recycleDropped()
    {
        m_figures->droppedForLag += m_dropped.size();
        for (std::unique_ptr<Picture>& picture : m_dropped)
            recycle(std::move(picture));
        m_dropped.clear();
    }

    bool open(obs_data_t* settings)
    {
        video_t* video = obs_encoder_video(m_encoder);
        const video_output_info* voi = video ? video_output_get_info(video) : nullptr;
        if (!voi || !voi->fps_num || !voi->fps_den)
            return false;
        video_scale_info info = {};
        info.format = voi->format;
        info.colorspace = voi->colorspace;
        info.range = voi->range;
        videoInfo(&info);

        const char* preset = obs_data_get_string(settings, "preset");
        // Without a look-ahead: x264 puts out each frame as it takes it (see the header).
        if (x264_param_default_preset(&m_params, *preset ? preset : "veryfast", "zerolatency") < 0) {
            blog(LOG_WARNING, "[livecore] x264 knows no preset '%s'", preset);
            x264_param_default_preset(&m_params, "veryfast", "zerolatency");
        }
        const int bitrate = int(obs_data_get_int(settings, "bitrate"));
        const int keyintSec = int(obs_data_get_int(settings, "keyint_sec"));
        m_fpsNum = voi->fps_num;
        m_frameNs = 1000000000ull * voi->fps_den / voi->fps_num;
        m_waitNs = std::min<uint64_t>(m_frameNs / 2, 20000000ull);
        // libobs counts timestamps in fps_den steps of 1/fps_num of a second.
        m_keyintPts = int64_t(std::max(0, keyintSec)) * voi->fps_num;
        m_rateWindowPts = int64_t(voi->fps_num); // a second
        m_backlog = FrameBacklog(int64_t(g_lagBoundMs.load()) * voi->fps_num / 1000, m_keyintPts);
        m_streamClock = LiveVideoEncoder::StreamClock(int64_t(voi->fps_den), m_frameNs, std::max(1, keyintSec) * int64_t(voi->fps_num) / voi->fps_den);
        m_params.i_width = int(obs_encoder_get_width(m_encoder));
        m_params.i_height = int(obs_encoder_get_height(m_encoder));
        m_params.i_fps_num = voi->fps_num;
        m_params.i_fps_den = voi->fps_den;
        // Each frame keeps its own time in the stream (x264 passes the timestamps through), but
        // the rate is shared out by the frame rate, not by the times: told the times, x264 holds
        // each frame until the next one comes, to learn how long it lasts (on a slow machine that
        // drops frames, up to a second and a half). Frames dropped are made up for by a raised rate.
        m_params.b_vfr_input = 0;
        m_params.i_timebase_num = 1;
        m_params.i_timebase_den = voi->fps_num;
        if (keyintSec > 0) {
            // Keyframes come by the stream's time (FrameBacklog), not by x264's count of frames.
            m_params.i_keyint_max = X264_KEYINT_MAX_INFINITE;
            m_params.i_keyint_min = 1;
        }
        // Constant bit rate unless asked for an average: the bit rate is also the VBV's rate, and
        // its buffer a second of it.
        m_params.rc.i_rc_method = X264_RC_ABR;
        m_params.rc.f_rf_constant = 0;
        m_params.rc.i_bitrate = bitrate;
        m_params.rc.i_vbv_max_bitrate = bitrate;
        m_params.rc.i_vbv_buffer_size = bitrate;
        m_askedBitrate = bitrate;
        m_rateAsked = bitrate;
        m_rateTold = bitrate;
        m_params.rc.b_filler = std::strcmp(obs_data_get_string(settings, "rate_control"), "ABR") != 0;
        m_params.b_repeat_headers = obs_data_get_bool(settings, "repeat_headers");
        m_params.i_csp = info.format == VIDEO_FORMAT_NV12 ? X264_CSP_NV12 : X264_CSP_I420;
        const bool bt601 = info.colorspace == VIDEO_CS_601;
        x264_param_parse(&m_params, "colorprim", bt601 ? "smpte170m" : "bt709");
        x264_param_parse(&m_params, "transfer",
                         bt601 ? "smpte170m" : info.colorspace == VIDEO_CS_SRGB ? "iec61966-2-1" : "bt709");
        x264_param_parse(&m_params, "colormatrix", bt601 ? "smpte170m" : "bt709");
        m_params.vui.b_fullrange = info.range == VIDEO_RANGE_FULL;
        m_params.pf_log = logFromX264;
        m_params.p_log_private = nullptr;
        m_params.i_log_level = X264_LOG_WARNING;
        const char* profile = obs_data_get_string(settings, "profile");
        if (*profile && x264_param_apply_profile(&m_params, profile) < 0)
            blog(LOG_WARNING, "[livecore] x264 could not apply profile '%s'", profile);

        m_context = x264_encoder_open(&m_params);
        if (!m_context) {
            blog(LOG_WARNING, "[livecore] x264 did not open (%dx%d)", m_params.i_width, m_params.i_height);
            return false;
        }
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_headers(m_context, &nals, &count) < 0)
            return false;
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t>& to = nals[i].i_type == NAL_SEI ? m_sei : m_header;
            to.insert(to.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
        }
        return true;
    }

    // Pictures kept for the next frames (a backlog near the bound needs about ten): each one
    // allocated anew is a mapping of its own, and its pages are faulted in as it is filled.
    static constexpr size_t kFreePictures = 6;

    obs_encoder_t* m_encoder;
    std::shared_ptr<SharedFigures> m_figures;
    x264_param_t m_params = {};
    x264_t* m_context = nullptr;
    bool m_open = false;
    std::vector<uint8_t> m_header;
    std::vector<uint8_t> m_sei;
    uint32_t m_fpsNum = 25;
    uint64_t m_frameNs = 40000000;
    uint64_t m_waitNs = 20000000;
    int64_t m_keyintPts = 25;
    int64_t m_rateWindowPts = 25;
    std::atomic<int> m_askedBitrate{0};
    // The encoder's thread's own.
    int m_rateAsked = 0;
    int m_rateTold = 0;
    uint64_t m_rateChangedNs = 0;
    // libobs' video thread's own.
    uint64_t m_lastReturnNs = 0;
    LiveVideoEncoder::StreamClock m_streamClock;
    Packet m_current;

    std::mutex m_mutex; // guards what follows
    std::condition_variable m_wake; // a frame waits, or the encoder ends
    std::condition_variable m_done; // a frame was encoded
    FrameBacklog m_backlog{0, 0};
    std::vector<std::unique_ptr<Picture>> m_dropped;
    std::vector<std::unique_ptr<Picture>> m_free;
    std::deque<Packet> m_ready;
    bool m_busy = false;
    uint64_t m_lastEncodeNs = 0; // how long x264 took over the last frame
    bool m_failed = false;
    bool m_stop = false;
    std::thread m_thread;
};

obs_encoder_info encoderInfo()
{
    obs_encoder_info info = {};
    info.id = LiveVideoEncoder::kId;
    info.type = OBS_ENCODER_VIDEO;
    info.codec = "h264";
    info.get_name = [](void*) { return "x264 (live)"; };
    ObsEncoderGlue::bind<Encoder>(info);
    info.update = [](void* data, obs_data_t* settings) { return static_cast<Encoder*>(data)->update(settings); };
    info.get_sei_data = [](void* data, uint8_t** sei, size_t* size) {
        return static_cast<Encoder*>(data)->seiData(sei, size);
    };
    info.get_video_info = [](void*, video_scale_info* scale) { Encoder::videoInfo(scale); };
    info.get_defaults = [](obs_data_t* settings) {
        obs_data_set_default_int(settings, "bitrate", 2500);
        obs_data_set_default_int(settings, "keyint_sec", 0);
        obs_data_set_default_string(settings, "preset", "veryfast");
        obs_data_set_default_string(settings, "profile", "");
        obs_data_set_default_string(settings, "rate_control", "CBR");
        obs_data_set_default_bool(settings, "repeat_headers", false);
    };
    info.caps = OBS_ENCODER_CAP_DYN_BITRATE;
    return info;
}
} // namespace

bool LiveVideoEncoder::registerWithObs()
{
    static const obs_encoder_info info = encoderInfo();
    return ObsEncoderGlue::registerOnce(info);
}

LiveVideoEncoder::Figures LiveVideoEncoder::figuresOf(const obs_encoder* encoder)
{
    const std::shared_ptr<SharedFigures> shared = figuresFor(encoder);
    if (!shared)
        return {};
    Figures figures;
    figures.handed = shared->handed;
    figures.encoded = shared->encoded;
    figures.droppedForLag = shared->droppedForLag;
    figures.packets = shared->packets;
    figures.delayMs = shared->delayMs;
    figures.longestDelayMs = shared->longestDelayMs;
    figures.firstFrameNs = shared->firstFrameNs;
    figures.rateRaise = shared->rateRaise;
    return figures;
}

bool LiveVideoEncoder::lastPacketUsec(const obs_encoder* encoder, int64_t* usec)
{
    const std::shared_ptr<SharedFigures> shared = figuresFor(encoder);
    const int64_t last = shared ? shared->lastPacketUsec.load() : kNoPacket;
    if (last == kNoPacket)
        return false;
    *usec = last;
    return true;
}

void LiveVideoEncoder::forget(const obs_encoder* encoder)
{
    std::lock_guard<std::mutex> lock(g_figuresMutex);
    g_figures.erase(encoder);
}

void LiveVideoEncoder::setLagBoundMs(int ms)
{
    g_lagBoundMs = ms > 0 ? ms : kLagBoundMs;
}
