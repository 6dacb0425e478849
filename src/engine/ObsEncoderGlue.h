#pragma once
// What the engine's own encoders (LiveVideoEncoder, LiveAudioEncoder) share of libobs' encoder
// interface: an encoder class E made from (settings, encoder), open or not (isOpen), with
// encode(frame, packet, received) and extraData(data, size).

#include <obs-module.h>
#include <obs.h>

namespace ObsEncoderGlue
{
template <typename E>
void bind(obs_encoder_info& info)
{
    info.create = [](obs_data_t* settings, obs_encoder_t* encoder) -> void* {
        auto* made = new E(settings, encoder);
        if (made->isOpen())
            return made;
        delete made;
        return nullptr;
    };
    info.destroy = [](void* data) { delete static_cast<E*>(data); };
    info.encode = [](void* data, encoder_frame* frame, encoder_packet* packet, bool* received) {
        return static_cast<E*>(data)->encode(frame, packet, received);
    };
    info.get_extra_data = [](void* data, uint8_t** extra, size_t* size) {
        return static_cast<E*>(data)->extraData(extra, size);
    };
}

// Registers `info` once with the running libobs; true when libobs knows its id.
inline bool registerOnce(const obs_encoder_info& info)
{
    if (!obs_get_encoder_codec(info.id))
        obs_register_encoder(&info);
    return obs_get_encoder_codec(info.id) != nullptr;
}
} // namespace ObsEncoderGlue
