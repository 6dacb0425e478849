#pragma once
// Where libobs' video thread has got to: the timestamp of the last frame it handed on to the
// encoders. On a busy machine the encoder works through the frames queued before a change of the
// canvas first (libobs encodes every frame of its rate, a late one included), so a picture drawn
// at video time T can reach the stream only once this clock has passed T.

#include <atomic>
#include <cstdint>

struct video_data;

namespace tour
{

class VideoClock
{
public:
    VideoClock() = default;
    ~VideoClock() { detach(); }
    VideoClock(const VideoClock&) = delete;
    VideoClock& operator=(const VideoClock&) = delete;

    // While attached, a raw video callback notes each frame (libobs refuses a video reset then,
    // as it does while a broadcast's encoders run: attach only while live).
    void attach();
    void detach();
    // The last frame's timestamp (libobs' video time, ns); 0 before the first since attach.
    uint64_t lastFrameNs() const { return m_lastNs.load(std::memory_order_relaxed); }

private:
    static void onFrame(void* param, video_data* frame);
    std::atomic<uint64_t> m_lastNs{0};
    bool m_attached = false;
};

} // namespace tour
