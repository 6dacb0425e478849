#pragma once
// How far behind the clock a broadcast reaches the RTMP server: follows the server's recording of
// the stream (an FLV file it writes as the packets come in) and, for each video frame that has
// come in since the last look, sets the stream's time (the frame's timestamp, 0 at the broadcast's
// first frame) against the clock time it was found there, less the clock time the caller takes for
// the stream's time 0. A frame is found at the first look after it came in, so looking often keeps
// the figure close.

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace testsupport {

class ServerDelay
{
public:
    using Clock = std::chrono::steady_clock;

    // `recording`: the server's file of the stream; `start`: the clock time taken for its time 0.
    ServerDelay(QString recording, Clock::time_point start) : m_path(std::move(recording)), m_start(start) {}

    // Reads what came in since the last look; false while the file cannot be read.
    bool look()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const Clock::time_point now = Clock::now();
        if (!file.seek(m_offset))
            return false;
        m_pending += file.readAll();
        if (m_offset == 0 && !m_headerDone) {
            if (m_pending.size() < 13)
                return true;
            m_pending.remove(0, 13); // the FLV header and the first tag size
            m_headerDone = true;
        }
        m_offset = file.pos();
        for (;;) {
            if (m_pending.size() < 11)
                break;
            const auto* b = reinterpret_cast<const uint8_t*>(m_pending.constData());
            const int type = b[0] & 0x1f;
            const int size = (b[1] << 16) | (b[2] << 8) | b[3];
            const uint32_t ts = uint32_t((b[7] << 24) | (b[4] << 16) | (b[5] << 8) | b[6]);
            if (m_pending.size() < 11 + size + 4)
                break;
            // A video frame: an AVC packet of coded pictures (not the sequence header).
            if (type == 9 && size >= 2 && (b[11] & 0x0f) == 7 && b[12] == 1) {
                const double delayMs =
                    std::chrono::duration<double, std::milli>(now - m_start).count() - double(ts);
                m_frames.push_back(Frame{ts, delayMs, (b[11] >> 4) == 1});
            }
            m_pending.remove(0, 11 + size + 4);
        }
        return true;
    }

    struct Frame {
        uint32_t streamMs; // the frame's time in the stream
        double delayMs;    // found at the server this long after its time on the clock
        bool keyframe;     // one a viewer who joins here can start from
    };
    const std::vector<Frame>& frames() const { return m_frames; }
    // The longest delay of the frames whose stream time is at least `fromMs`.
    double longestDelayMs(uint32_t fromMs = 0) const
    {
        double longest = 0;
        for (const Frame& f : m_frames) {
            if (f.streamMs >= fromMs)
                longest = std::max(longest, f.delayMs);
        }
        return longest;
    }
    // The longest stream time from a keyframe to the next (or to the last frame), from the first
    // keyframe on: the longest a viewer who joins waits for a picture; and the longest between two
    // frames.
    uint32_t longestKeyframeGapMs() const
    {
        uint32_t longest = 0;
        const Frame* key = nullptr;
        for (const Frame& f : m_frames) {
            if (key)
                longest = std::max(longest, f.streamMs - key->streamMs);
            if (f.keyframe)
                key = &f;
        }
        return key ? longest : UINT32_MAX;
    }
    uint32_t longestFrameGapMs() const
    {
        uint32_t longest = 0;
        for (size_t i = 1; i < m_frames.size(); ++i)
            longest = std::max(longest, m_frames[i].streamMs - m_frames[i - 1].streamMs);
        return longest;
    }
    double lastDelayMs() const { return m_frames.empty() ? 0 : m_frames.back().delayMs; }
    uint32_t lastStreamMs() const { return m_frames.empty() ? 0 : m_frames.back().streamMs; }

private:
    QString m_path;
    Clock::time_point m_start;
    qint64 m_offset = 0;
    bool m_headerDone = false;
    QByteArray m_pending;
    std::vector<Frame> m_frames;
};

} // namespace testsupport
