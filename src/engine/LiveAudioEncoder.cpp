/*
 * Wraps libavcodec's AAC encoder for libobs and passes each encoded packet through a Pacing queue
 * that holds back or drops sound against the last picture time of a paired video encoder. A
 * process-wide map, guarded by one mutex, pairs each audio encoder with its video encoder and a
 * shared drop counter. follow() and forget() change that map from outside, and encode() reads a
 * copy of its entry on every frame. Encoding needs open() to have succeeded. The packet handed to
 * libobs points into m_current until the next packet replaces it.
 */
#include "engine/LiveAudioEncoder.h"

#include "engine/LiveVideoEncoder.h"

#include "engine/ObsEncoderGlue.h"

#include <obs-module.h>
#include <obs.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace
{
std::mutex g_pairsMutex;
struct Pair {
    const obs_encoder* video = nullptr;
    // Shared so that a Pair copied out by pairOf() still counts into a live counter after forget()
    // erases the map entry.
    std::shared_ptr<std::atomic<uint64_t>> dropped = std::make_shared<std::atomic<uint64_t>>(0);
};
std::map<const obs_encoder*, Pair> g_pairs;

struct Packet {
    std::vector<uint8_t> bytes;
    int64_t pts = 0;
    int64_t dts = 0;
};

class Encoder
{
public:
    Encoder(obs_data_t* settings, obs_encoder_t* encoder) : m_encoder(encoder) { m_open = open(settings); }
    ~Encoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool isOpen() const { return m_open; }

    bool encode(encoder_frame* frame, encoder_packet* packet, bool* received)
    {
        *received = false;
        if (av_frame_make_writable(m_frame) < 0)
            return false;
        // Relies on each input plane holding at least m_frameSize floats, the size reported to
        // libobs through get_frame_size.
        for (int channel = 0; channel < m_channels; ++channel)
            std::memcpy(m_frame->data[channel], frame->data[channel], size_t(m_frameSize) * sizeof(float));
        m_frame->pts = frame->pts;
        if (avcodec_send_frame(m_context, m_frame) < 0) {
            blog(LOG_WARNING, "[livecore] the AAC encoder refused a frame");
            return false;
        }
        // The codec may hold frames back and then release several packets at once. Each one is
        // copied out, queued under its decode time, and the AVPacket is unreffed so it can be
        // reused.
        while (avcodec_receive_packet(m_context, m_packet) == 0) {
            Packet made;
            made.bytes.assign(m_packet->data, m_packet->data + m_packet->size);
            made.pts = m_packet->pts;
            made.dts = m_packet->dts;
            m_pacing.add(usecOf(made.dts), std::move(made), m_dropped);
            av_packet_unref(m_packet);
        }

        // Looked up on every frame so that follow() or forget() takes effect on the next one. With
        // no pair, video is null and the sound goes out as it comes.
        const Pair pair = pairOf();
        int64_t pictureUsec = 0;
        const bool picture = pair.video && LiveVideoEncoder::lastPacketUsec(pair.video, &pictureUsec);
        Packet out;
        // Example: at 48000 Hz a 1024-sample packet lasts 21333 µs. With the last picture at
        // 1000000 µs, a held packet at 1030000 waits (past 1021333), while one at 1015000 goes
        // out.
        const bool got = m_pacing.next(pair.video != nullptr, picture ? &pictureUsec : nullptr, out, m_dropped);
        // Drops from both add() and next() gather here, are counted into the pair's counter, then
        // cleared.
        if (!m_dropped.empty()) {
            *pair.dropped += m_dropped.size();
            m_dropped.clear();
        }
        if (!got)
            return true;
        // libobs gets pointers into m_current, so its bytes must stay untouched until the next
        // packet is handed out.
        m_current = std::move(out);
        packet->data = m_current.bytes.data();
        packet->size = m_current.bytes.size();
        packet->pts = m_current.pts;
        packet->dts = m_current.dts;
        packet->timebase_num = 1;
        packet->timebase_den = m_rate;
        packet->type = OBS_ENCODER_AUDIO;
        *received = true;
        return true;
    }

    bool extraData(uint8_t** data, size_t* size)
    {
        if (!m_context || m_context->extradata_size <= 0)
            return false;
        *data = m_context->extradata;
        *size = size_t(m_context->extradata_size);
        return true;
    }
    size_t frameSize() const { return size_t(m_frameSize); }

private:
    // Example: a time of 96000 at 48000 Hz gives 2000000 µs. Multiplying before dividing keeps the
    // fraction of a second.
    int64_t usecOf(int64_t ts) const { return ts * 1000000 / m_rate; }

    Pair pairOf() const
    {
        std::lock_guard<std::mutex> lock(g_pairsMutex);
        const auto it = g_pairs.find(m_encoder);
        // With no entry, a fresh counter is returned, so drops made then are counted nowhere.
        return it == g_pairs.end() ? Pair{nullptr, std::make_shared<std::atomic<uint64_t>>(0)} : it->second;
    }

    bool open(obs_data_t* settings)
    {
        audio_t* audio = obs_encoder_audio(m_encoder);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!audio || !codec)
            return false;
        // Rate and channel count come from libobs' audio output, so the codec matches the mix it
        // is fed. Counts above MAX_AV_PLANES are refused because encode() copies plane by plane.
        m_rate = int(audio_output_get_sample_rate(audio));
        m_channels = int(audio_output_get_channels(audio));
        m_context = avcodec_alloc_context3(codec);
        if (!m_context || m_rate <= 0 || m_channels <= 0 || m_channels > MAX_AV_PLANES)
            return false;
        m_context->bit_rate = int64_t(obs_data_get_int(settings, "bitrate")) * 1000;
        m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_context->sample_rate = m_rate;
        av_channel_layout_default(&m_context->ch_layout, m_channels);
        m_context->time_base = AVRational{1, m_rate};
        // Puts the AAC configuration in extradata, which extraData() hands to libobs.
        m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m_context, codec, nullptr) < 0) {
            blog(LOG_WARNING, "[livecore] the AAC encoder did not open (%d Hz, %d channels)", m_rate, m_channels);
            return false;
        }
        // A codec that reports no frame size falls back to 1024 samples.
        m_frameSize = m_context->frame_size > 0 ? m_context->frame_size : 1024;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_frame || !m_packet)
            return false;
        m_frame->nb_samples = m_frameSize;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = m_rate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout) < 0 ||
            av_frame_get_buffer(m_frame, 0) < 0)
            return false;
        // Pacing is given one packet's duration in microseconds: the most sound may run ahead of
        // the picture, and the line for dropping early sound.
        m_pacing = LiveAudioEncoder::Pacing<Packet>(usecOf(m_frameSize));
        return true;
    }

    obs_encoder_t* m_encoder;
    bool m_open = false;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_rate = 48000;
    int m_channels = 2;
    int m_frameSize = 1024;
    LiveAudioEncoder::Pacing<Packet> m_pacing;
    std::vector<Packet> m_dropped;
    Packet m_current;
};

obs_encoder_info encoderInfo()
{
    obs_encoder_info info = {};
    info.id = LiveAudioEncoder::kId;
    info.type = OBS_ENCODER_AUDIO;
    info.codec = "aac";
    info.get_name = [](void*) { return "AAC (live)"; };
    ObsEncoderGlue::bind<Encoder>(info);
    info.get_frame_size = [](void* data) { return static_cast<Encoder*>(data)->frameSize(); };
    // Asks libobs for planar float, the layout AV_SAMPLE_FMT_FLTP and the per-plane copy in
    // encode() expect.
    info.get_audio_info = [](void*, audio_convert_info* convert) { convert->format = AUDIO_FORMAT_FLOAT_PLANAR; };
    info.get_defaults = [](obs_data_t* settings) { obs_data_set_default_int(settings, "bitrate", 128); };
    return info;
}
} // namespace

bool LiveAudioEncoder::registerWithObs()
{
    static const obs_encoder_info info = encoderInfo();
    return ObsEncoderGlue::registerOnce(info);
}

void LiveAudioEncoder::follow(const obs_encoder* audio, const obs_encoder* video)
{
    std::lock_guard<std::mutex> lock(g_pairsMutex);
    Pair& pair = g_pairs[audio];
    pair.video = video;
    // Each follow() starts a new counter, so droppedOf() counts from this pairing on. A Pair
    // copied earlier keeps the old counter.
    pair.dropped = std::make_shared<std::atomic<uint64_t>>(0);
}

void LiveAudioEncoder::forget(const obs_encoder* audio)
{
    std::lock_guard<std::mutex> lock(g_pairsMutex);
    g_pairs.erase(audio);
}

uint64_t LiveAudioEncoder::droppedOf(const obs_encoder* audio)
{
    std::lock_guard<std::mutex> lock(g_pairsMutex);
    const auto it = g_pairs.find(audio);
    return it == g_pairs.end() ? 0 : it->second.dropped->load();
}
