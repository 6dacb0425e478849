/*
 * Registers a libobs raw video callback that atomically records each frame's timestamp, so other
 * threads can read how far video time has reached.
 */
#include "VideoClock.h"

#include <obs.h>

namespace tour
{

void VideoClock::attach()
{
    if (m_attached)
        return;
    // Cleared first so lastFrameNs reads 0 until a frame arrives after this attach.
    m_lastNs = 0;
    obs_add_raw_video_callback(nullptr, &VideoClock::onFrame, this);
    m_attached = true;
}

void VideoClock::detach()
{
    if (!m_attached)
        return;
    obs_remove_raw_video_callback(&VideoClock::onFrame, this);
    m_attached = false;
}

void VideoClock::onFrame(void* param, video_data* frame)
{
    static_cast<VideoClock*>(param)->m_lastNs.store(frame->timestamp, std::memory_order_relaxed);
}

} // namespace tour
