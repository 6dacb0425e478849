/*
 * Implements the broadcast's H.264 encoder on libx264 and exposes it to libobs. encoderInfo()
 * fills libobs' callback table with lambdas that forward to an Encoder made for each libobs
 * encoder. The Encoder opens x264 and keeps its headers. For each frame it asks a LagClock whether
 * the frame is already too late, forces keyframes by timestamp, and copies x264's output into a
 * packet it owns. Counters live in a SharedFigures kept in a global map keyed by the obs_encoder
 * pointer, so figuresOf() can read them from another thread. registerWithObs() must run before
 * libobs creates the encoder, and setLagBoundMs() only affects encoders opened after it.
 */
#include "engine/LiveVideoEncoder.h"

#include <obs-module.h>
#include <obs.h>
#include <util/platform.h>

extern "C" {
#include <x264.h>
}

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Atomics because libobs' encoding thread writes these while figuresOf() reads them elsewhere. The
// shared_ptr lets a reader keep them after dropping the map lock, and lets them outlive the
// Encoder until forget() or a new Encoder on the same pointer replaces them.
struct SharedFigures {
    std::atomic<uint64_t> handed{0};
    std::atomic<uint64_t> encoded{0};
    std::atomic<uint64_t> droppedForLag{0};
    std::atomic<uint64_t> packets{0};
    std::atomic<int64_t> delayMs{0};
    std::atomic<int64_t> longestDelayMs{0};
    std::atomic<uint64_t> firstFrameNs{0};
};

std::mutex g_figuresMutex;
std::map<const obs_encoder*, std::shared_ptr<SharedFigures>> g_figures;
// Read once in Encoder::open(), so a change reaches only encoders opened later.
std::atomic<int> g_lagBoundMs{LiveVideoEncoder::kLagBoundMs};

// Overwrites any earlier entry for the same encoder pointer, so a new broadcast on a reused libobs
// encoder starts its counts at zero.
std::shared_ptr<SharedFigures> freshFigures(const obs_encoder* encoder)
{
    auto figures = std::make_shared<SharedFigures>();
    std::lock_guard<std::mutex> lock(g_figuresMutex);
    g_figures[encoder] = figures;
    return figures;
}

// vsnprintf cuts messages longer than the buffer. A single trailing newline is removed before the
// text goes to blog. x264 error levels and below map to LOG_ERROR, warning to LOG_WARNING, and all
// others to LOG_INFO.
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

class Encoder
{
public:
    // The figures are registered before open() runs, so even a failed open replaces the map entry
    // for this encoder.
    Encoder(obs_data_t* settings, obs_encoder_t* encoder) : m_encoder(encoder), m_figures(freshFigures(encoder))
    {
        m_open = open(settings);
    }
    ~Encoder()
    {
        if (m_context)
            x264_encoder_close(m_context);
        // handed stays zero when libobs created the encoder but never sent a frame, so no summary
        // is logged.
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

    // Returning true with *received false tells libobs the frame was taken but gave no packet;
    // returning false reports a failure.
    bool encode(encoder_frame* frame, encoder_packet* packet, bool* received)
    {
        *received = false;
        const uint64_t now = os_gettime_ns();
        ++m_figures->handed;
        if (!m_clock.started())
            m_figures->firstFrameNs = now;
        // The encoded > 0 test means the first frame is never dropped, and that frame becomes the
        // first keyframe. Example at 25 fps (fps_den 1, 40 ms a frame, bound 400 ms): pts 0
        // arrives at 0 s, and pts 20 arrives at 1.25 s while due at 0.8 s, so it is 450 ms late
        // and dropped.
        if (m_clock.late(frame->pts, now) && m_figures->encoded > 0) {
            ++m_figures->droppedForLag; // libobs' timestamp still moves on: the next frame keeps its time
            return true;
        }

        x264_picture_t picture;
        x264_picture_init(&picture);
        picture.i_pts = frame->pts;
        picture.img.i_csp = m_params.i_csp;
        // NV12 has two planes (Y, then interleaved UV); I420 has three.
        picture.img.i_plane = m_params.i_csp == X264_CSP_NV12 ? 2 : 3;
        for (int plane = 0; plane < picture.img.i_plane; ++plane) {
            picture.img.plane[plane] = frame->data[plane];
            picture.img.i_stride[plane] = int(frame->linesize[plane]);
        }
        // A keyframe every keyint_sec seconds of the stream's time, not every so many frames sent.
        if (m_keyintPts > 0 && (m_figures->encoded == 0 || frame->pts - m_lastKeyPts >= m_keyintPts)) {
            picture.i_type = X264_TYPE_IDR;
            m_lastKeyPts = frame->pts;
        }
        // Counted before encoding, so a frame x264 fails on still counts as encoded.
        ++m_figures->encoded;
        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int bytes = x264_encoder_encode(m_context, &nals, &count, &picture, &out);
        if (bytes < 0) {
            blog(LOG_WARNING, "[livecore] x264 failed to encode a frame");
            return false;
        }
        if (bytes == 0 || count == 0)
            return true;
        // x264's NAL buffer is only valid until its next call, so the bytes are copied. m_packet
        // stays valid for libobs until the next encode().
        m_packet.assign(nals[0].p_payload, nals[0].p_payload + bytes); // the NAL units lie one after another
        packet->data = m_packet.data();
        packet->size = m_packet.size();
        packet->type = OBS_ENCODER_VIDEO;
        packet->pts = out.i_pts;
        packet->dts = out.i_dts;
        packet->keyframe = out.b_keyframe != 0;
        *received = true;
        ++m_figures->packets;

        // The delay compares the moment the packet leaves with the due time of the frame it
        // carries. x264 passes the pts through unchanged because the timebase is 1/fps_num.
        const int64_t delayMs = int64_t(os_gettime_ns() - m_clock.dueNs(out.i_pts)) / 1000000;
        m_figures->delayMs = delayMs;
        if (delayMs > m_figures->longestDelayMs)
            m_figures->longestDelayMs = delayMs;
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
    // The VBV rate and size follow the bit rate, as in open(). Without an open context, or with a
    // bit rate of zero or less, it returns false and changes nothing.
    bool update(obs_data_t* settings)
    {
        // Only the bit rate may change on a running encoder.
        const int bitrate = int(obs_data_get_int(settings, "bitrate"));
        if (!m_context || bitrate <= 0)
            return false;
        m_params.rc.i_bitrate = bitrate;
        m_params.rc.i_vbv_max_bitrate = bitrate;
        m_params.rc.i_vbv_buffer_size = bitrate;
        return x264_encoder_reconfig(m_context, &m_params) == 0;
    }
    // Any format other than NV12 or I420 is asked to be converted to NV12. open() uses the same
    // rule, so the plane layout libobs delivers matches m_params.i_csp.
    static void videoInfo(video_scale_info* info)
    {
        if (info->format != VIDEO_FORMAT_NV12 && info->format != VIDEO_FORMAT_I420)
            info->format = VIDEO_FORMAT_NV12;
    }

private:
    bool open(obs_data_t* settings)
    {
        video_t* video = obs_encoder_video(m_encoder);
        const video_output_info* voi = video ? video_output_get_info(video) : nullptr;
        // Frame rates of zero would divide by zero in the clock setup below.
        if (!voi || !voi->fps_num || !voi->fps_den)
            return false;
        video_scale_info info = {};
        info.format = voi->format;
        info.colorspace = voi->colorspace;
        info.range = voi->range;
        videoInfo(&info);

        // An empty preset means veryfast. An unknown preset is logged and replaced by veryfast.
        const char* preset = obs_data_get_string(settings, "preset");
        // Without a look-ahead: x264 puts out each frame as it takes it (see the header).
        if (x264_param_default_preset(&m_params, *preset ? preset : "veryfast", "zerolatency") < 0) {
            blog(LOG_WARNING, "[livecore] x264 knows no preset '%s'", preset);
            x264_param_default_preset(&m_params, "veryfast", "zerolatency");
        }
        const int bitrate = int(obs_data_get_int(settings, "bitrate"));
        const int keyintSec = int(obs_data_get_int(settings, "keyint_sec"));
        // libobs counts timestamps in fps_den steps of 1/fps_num of a second.
        m_clock = LiveVideoEncoder::LagClock(int64_t(voi->fps_den), 1000000000ull * voi->fps_den / voi->fps_num,
                                             int64_t(g_lagBoundMs.load()) * 1000000);
        // A negative keyint_sec is treated as 0 (no forced keyframes).
        m_keyintPts = int64_t(std::max(0, keyintSec)) * voi->fps_num;
        m_params.i_width = int(obs_encoder_get_width(m_encoder));
        m_params.i_height = int(obs_encoder_get_height(m_encoder));
        m_params.i_fps_num = voi->fps_num;
        m_params.i_fps_den = voi->fps_den;
        // Each frame keeps its own time in the stream (x264 passes the timestamps through), but
        // the rate is shared out by the frame rate, not by the times: told the times, x264 holds
        // each frame until the next one comes, to learn how long it lasts, and on a slow machine
        // that drops frames the next one comes up to a second and a half later (the encoder's own
        // delay at the longest on a fifth of a core: 2.4-2.6 s so, 1.4-1.5 s without the hold,
        // where the lag bound is 0.4 s). A frame dropped leaves its share of the bit rate unspent.
        m_params.b_vfr_input = 0;
        m_params.i_timebase_num = 1;
        m_params.i_timebase_den = voi->fps_num;
        if (keyintSec > 0) {
            // Keyframes come by the stream's time (encode()), not by x264's count of frames.
            m_params.i_keyint_max = X264_KEYINT_MAX_INFINITE;
            m_params.i_keyint_min = 1;
        }
        // Constant bit rate unless asked for an average: the bit rate is also the VBV's rate and size.
        m_params.rc.i_rc_method = X264_RC_ABR;
        m_params.rc.f_rf_constant = 0;
        m_params.rc.i_bitrate = bitrate;
        m_params.rc.i_vbv_max_bitrate = bitrate;
        m_params.rc.i_vbv_buffer_size = bitrate;
        m_params.rc.b_filler = std::strcmp(obs_data_get_string(settings, "rate_control"), "ABR") != 0;
        m_params.b_repeat_headers = obs_data_get_bool(settings, "repeat_headers");
        m_params.i_csp = info.format == VIDEO_FORMAT_NV12 ? X264_CSP_NV12 : X264_CSP_I420;
        const bool bt601 = info.colorspace == VIDEO_CS_601;
        // BT.601 is tagged smpte170m throughout. sRGB keeps BT.709 primaries and matrix but uses
        // the sRGB transfer. Everything else is BT.709.
        x264_param_parse(&m_params, "colorprim", bt601 ? "smpte170m" : "bt709");
        x264_param_parse(&m_params, "transfer",
                         bt601 ? "smpte170m" : info.colorspace == VIDEO_CS_SRGB ? "iec61966-2-1" : "bt709");
        x264_param_parse(&m_params, "colormatrix", bt601 ? "smpte170m" : "bt709");
        m_params.vui.b_fullrange = info.range == VIDEO_RANGE_FULL;
        m_params.pf_log = logFromX264;
        m_params.p_log_private = nullptr;
        m_params.i_log_level = X264_LOG_WARNING;
        const char* profile = obs_data_get_string(settings, "profile");
        // The profile is applied last so it can restrict what the lines above set; if it fails,
        // only a warning is logged and the open goes on.
        if (*profile && x264_param_apply_profile(&m_params, profile) < 0)
            blog(LOG_WARNING, "[livecore] x264 could not apply profile '%s'", profile);

        m_context = x264_encoder_open(&m_params);
        if (!m_context) {
            blog(LOG_WARNING, "[livecore] x264 did not open (%dx%d)", m_params.i_width, m_params.i_height);
            return false;
        }
        x264_nal_t* nals = nullptr;
        int count = 0;
        // On failure the context stays open and the destructor closes it. SEI units go to m_sei
        // for get_sei_data; the other header units go to m_header for get_extra_data.
        if (x264_encoder_headers(m_context, &nals, &count) < 0)
            return false;
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t>& to = nals[i].i_type == NAL_SEI ? m_sei : m_header;
            to.insert(to.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
        }
        return true;
    }

    obs_encoder_t* m_encoder;
    std::shared_ptr<SharedFigures> m_figures;
    x264_param_t m_params = {};
    x264_t* m_context = nullptr;
    bool m_open = false;
    std::vector<uint8_t> m_header;
    std::vector<uint8_t> m_sei;
    std::vector<uint8_t> m_packet;
    LiveVideoEncoder::LagClock m_clock;
    // open() always overwrites this from keyint_sec.
    int64_t m_keyintPts = 25;
    int64_t m_lastKeyPts = 0;
};

// create hands libobs null when x264 did not open, deleting the Encoder; the figures entry made by
// its constructor stays in the map.
obs_encoder_info encoderInfo()
{
    obs_encoder_info info = {};
    info.id = LiveVideoEncoder::kId;
    info.type = OBS_ENCODER_VIDEO;
    info.codec = "h264";
    info.get_name = [](void*) { return "x264 (live)"; };
    info.create = [](obs_data_t* settings, obs_encoder_t* encoder) -> void* {
        auto* made = new Encoder(settings, encoder);
        if (made->isOpen())
            return made;
        delete made;
        return nullptr;
    };
    info.destroy = [](void* data) { delete static_cast<Encoder*>(data); };
    info.encode = [](void* data, encoder_frame* frame, encoder_packet* packet, bool* received) {
        return static_cast<Encoder*>(data)->encode(frame, packet, received);
    };
    info.update = [](void* data, obs_data_t* settings) { return static_cast<Encoder*>(data)->update(settings); };
    info.get_extra_data = [](void* data, uint8_t** extra, size_t* size) {
        return static_cast<Encoder*>(data)->extraData(extra, size);
    };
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
    // Lets libobs call update() with a new bit rate while encoding runs.
    info.caps = OBS_ENCODER_CAP_DYN_BITRATE;
    return info;
}
} // namespace

// ptsPerFrame is at least 1, so the divisions in late() and dueNs() never divide by zero.
LiveVideoEncoder::LagClock::LagClock(int64_t ptsPerFrame, uint64_t frameNs, int64_t boundNs)
    : m_ptsPerFrame(std::max<int64_t>(1, ptsPerFrame)), m_frameNs(frameNs), m_boundNs(boundNs)
{
}

bool LiveVideoEncoder::LagClock::late(int64_t pts, uint64_t nowNs)
{
    if (!m_started) {
        m_started = true;
        m_firstPts = pts;
        m_firstDueNs = nowNs;
    }
    // The first frame's clock time is the earliest that every frame so far allows: none is handed
    // before it is due, so a first frame handed late does not hide the lag of the others.
    const uint64_t index = uint64_t((pts - m_firstPts) / m_ptsPerFrame);
    // Example at 40 ms a frame: pts 0 arrives at 100 ms (so due 100), then pts 1 arrives at 110
    // ms. 110 − 40 = 70, so frame 0 is now taken as due at 70.
    m_firstDueNs = std::min<uint64_t>(m_firstDueNs, nowNs - index * m_frameNs);
    // The difference is signed, so a frame handed before its due time gives a negative value and
    // is never late.
    return int64_t(nowNs - dueNs(pts)) > m_boundNs;
}

uint64_t LiveVideoEncoder::LagClock::dueNs(int64_t pts) const
{
    // Integer division maps a pts to the frame index it falls in.
    return m_firstDueNs + uint64_t((pts - m_firstPts) / m_ptsPerFrame) * m_frameNs;
}

bool LiveVideoEncoder::registerWithObs()
{
    // Already registered: the id is known, so there is nothing to do.
    if (obs_get_encoder_codec(kId))
        return true;
    // Static, so the table libobs is given stays alive for the rest of the program.
    static const obs_encoder_info info = encoderInfo();
    obs_register_encoder(&info);
    return obs_get_encoder_codec(kId) != nullptr;
}

// Copies the pointer under the lock and reads the atomics after releasing it. Each counter is
// loaded on its own, so together they are not one snapshot. An unknown encoder gives all zeros.
LiveVideoEncoder::Figures LiveVideoEncoder::figuresOf(const obs_encoder* encoder)
{
    std::shared_ptr<SharedFigures> shared;
    {
        std::lock_guard<std::mutex> lock(g_figuresMutex);
        const auto it = g_figures.find(encoder);
        if (it == g_figures.end())
            return {};
        shared = it->second;
    }
    Figures figures;
    figures.handed = shared->handed;
    figures.encoded = shared->encoded;
    figures.droppedForLag = shared->droppedForLag;
    figures.packets = shared->packets;
    figures.delayMs = shared->delayMs;
    figures.longestDelayMs = shared->longestDelayMs;
    figures.firstFrameNs = shared->firstFrameNs;
    return figures;
}

// After this, figuresOf() for this pointer returns zeros until a new Encoder on it registers fresh
// figures.
void LiveVideoEncoder::forget(const obs_encoder* encoder)
{
    std::lock_guard<std::mutex> lock(g_figuresMutex);
    g_figures.erase(encoder);
}

void LiveVideoEncoder::setLagBoundMs(int ms)
{
    // Any value of zero or less restores the default bound.
    g_lagBoundMs = ms > 0 ? ms : kLagBoundMs;
}
