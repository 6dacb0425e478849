#pragma once
// The broadcast's H.264 encoder: libx264 behind libobs' encoder interface, registered as
// "solvek_x264", with the settings the engine gives it ("bitrate", "profile", "keyint_sec",
// "preset", "rate_control" (CBR unless "ABR"), "repeat_headers").
//
// It keeps the broadcast live. libobs' video thread hands every frame of the canvas to the encoder
// and, were the encoder to encode it there, would wait for it: a frame the encoder has no time for
// stays in libobs' small queue, and once the queue is full libobs hands the last frame again in
// place of the newer ones. So the encoder only copies each frame it is handed into a queue of its
// own and encodes on a thread of its own, taking the frames in turn. A frame is dropped only when
// a frame more than the lag bound newer has already reached that queue: the encoder itself is that
// far behind. How late a frame reaches the encoder (libobs' drawing lagging on a busy machine, a
// canvas drawn in software) is not the encoder's backlog, and drops nothing: judged against the
// earliest frame ever seen, a steady delay of the drawing had every frame dropped. Each frame
// keeps its true time in the stream, so the stream's time stays the clock's.
//
// The picture never stands still, and keyframes never lie apart, for longer than "keyint_sec"
// seconds of the stream: a keyframe comes every keyint_sec seconds of the stream's time however
// many frames were dropped, and when that long has passed since the last frame encoded (the whole
// program stopped for a while, and libobs hands the frames of that time at once), the newest frame
// is encoded, as a keyframe, and the older ones dropped.
//
// x264 shares the bit rate out by the frame rate: where frames are dropped, it is told a rate
// raised by the share dropped (at most kMaxRateRaise times), so the rate the engine asked for is
// spent on the frames sent; its VBV buffer stays one second of the rate asked for.
//
// x264 runs without a look-ahead (the preset with x264's "zerolatency" tuning): it puts out each
// frame as it takes it. A look-ahead holds a number of frames, not a time, so on a slow machine it
// held seconds. A frame's packet goes back to libobs in the call that handed the frame when the
// encoder keeps up (that call waits for it a little, never as long as a frame lasts), otherwise in
// the next call: libobs takes one packet a call.
//
// Its figures (frames handed, encoded, dropped for lag, the encoder's own delay) are kept per
// libobs encoder for the engine's status, and logged as each broadcast's encoding ends. The time
// of the last packet it gave libobs is kept there too: the broadcast's audio encoder
// (LiveAudioEncoder) keeps its sound in step with it.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

struct obs_encoder;

namespace LiveVideoEncoder
{
constexpr const char* kId = "solvek_x264";
// How far the encoder may fall behind: a frame is dropped when a frame this much newer (in the
// stream's time) has already reached it. What reaches the server is behind by this at most, plus
// libobs' drawing and sending, plus the way there.
constexpr int kLagBoundMs = 400;
// The most the bit rate x264 is told is raised for the frames dropped.
constexpr double kMaxRateRaise = 4.0;

// The frames waiting for the encoder, and which of them it encodes. Timestamps are libobs' (they
// count frames from the broadcast's first one, repeated frames included, in steps of
// ptsPerFrame); `T` is what the caller keeps with each frame.
template <typename T>
class Backlog
{
public:
    struct Taken {
        T item;
        int64_t pts;
        bool keyframe;
    };

    // boundPts: the lag bound; keyintPts: the keyframe interval (0: only the first frame is one).
    Backlog(int64_t boundPts, int64_t keyintPts) : m_boundPts(boundPts), m_keyintPts(keyintPts) {}

    // A frame reached the encoder. The frames it makes too old (more than the bound older than
    // it) go to `dropped`, oldest first.
    void arrive(int64_t pts, T item, std::vector<T>& dropped)
    {
        m_waiting.push_back(Entry{pts, std::move(item)});
        while (m_waiting.size() > 1 && m_waiting.back().pts - m_waiting.front().pts > m_boundPts)
            dropFront(dropped);
    }

    bool empty() const { return m_waiting.empty(); }
    size_t size() const { return m_waiting.size(); }

    // The frame to encode now: the oldest waiting, or, when a keyframe interval has passed since
    // the last frame encoded, the newest (the older ones go to `dropped`). False when none waits.
    bool take(Taken& taken, std::vector<T>& dropped)
    {
        if (m_waiting.empty())
            return false;
        if (m_encodedAny && m_keyintPts > 0 && m_waiting.front().pts - m_lastEncodedPts >= m_keyintPts) {
            while (m_waiting.size() > 1)
                dropFront(dropped);
        }
        Entry entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        const bool keyframe =
            !m_encodedAny || (m_keyintPts > 0 && entry.pts - m_lastKeyPts >= m_keyintPts);
        if (keyframe)
            m_lastKeyPts = entry.pts;
        m_encodedAny = true;
        m_lastEncodedPts = entry.pts;
        decided(entry.pts, true);
        taken = Taken{std::move(entry.item), entry.pts, keyframe};
        return true;
    }

    // Every frame still waiting, to `dropped` (the encoder ends).
    void clear(std::vector<T>& dropped)
    {
        while (!m_waiting.empty())
            dropFront(dropped);
    }

    // How much the bit rate is raised for the frames dropped lately (over `windowPts` of the
    // stream's time): frames decided over frames encoded, from 1 to kMaxRateRaise.
    double rateRaise(int64_t windowPts) const
    {
        if (m_recent.empty())
            return 1.0;
        const int64_t from = m_recent.back().pts - windowPts;
        int total = 0, encoded = 0;
        for (auto it = m_recent.rbegin(); it != m_recent.rend() && it->pts > from; ++it) {
            ++total;
            encoded += it->encoded;
        }
        if (encoded == 0)
            return kMaxRateRaise;
        return std::min(kMaxRateRaise, std::max(1.0, double(total) / encoded));
    }

private:
    struct Entry {
        int64_t pts;
        T item;
    };
    struct Decided {
        int64_t pts;
        bool encoded;
    };

    void dropFront(std::vector<T>& dropped)
    {
        decided(m_waiting.front().pts, false);
        dropped.push_back(std::move(m_waiting.front().item));
        m_waiting.pop_front();
    }
    void decided(int64_t pts, bool encoded)
    {
        m_recent.push_back(Decided{pts, encoded});
        if (m_recent.size() > kRecentFrames)
            m_recent.pop_front();
    }

    static constexpr size_t kRecentFrames = 256;
    int64_t m_boundPts;
    int64_t m_keyintPts;
    std::deque<Entry> m_waiting;
    std::deque<Decided> m_recent;
    bool m_encodedAny = false;
    int64_t m_lastEncodedPts = 0;
    int64_t m_lastKeyPts = 0;
};

// Keeps the stream's video time on the clock. libobs' timestamps count the frames it hands over,
// and it hands a frame again for each frame time its drawing missed, so they keep the clock's
// time; but after the whole program stood still a while (a swapping laptop, a paused virtual
// machine) it hands only part of the missed time again, and the video's time fell behind the
// clock (and the sound's) for the rest of the broadcast: 5-7 s after an 8 s stop. So when a frame
// comes more than a keyframe interval after the one before it, the time between, less what the
// timestamps moved, is added to the timestamps from then on; and frames libobs then hands to
// catch up with that time, once they run ahead of the clock, are dropped (the time they stand for
// was skipped already).
class StreamClock
{
public:
    StreamClock(int64_t ptsPerFrame = 1, uint64_t frameNs = 40000000, int64_t keyintFrames = 25)
        : m_ptsPerFrame(std::max<int64_t>(1, ptsPerFrame)), m_frameNs(frameNs), m_keyintFrames(keyintFrames)
    {
    }
    // The frame libobs stamped `pts`, handed over at `nowNs`: false to drop it, else its time in
    // the stream in `placed`.
    bool place(int64_t pts, uint64_t nowNs, int64_t* placed)
    {
        if (m_started) {
            const int64_t gapFrames = int64_t((nowNs - m_lastNs) / m_frameNs);
            const int64_t moved = (pts - m_lastPts) / m_ptsPerFrame;
            if (gapFrames > m_keyintFrames && gapFrames > moved) {
                m_offset += (gapFrames - moved) * m_ptsPerFrame;
                m_catchUp = gapFrames - moved;
                m_anchorNs = nowNs;
                m_anchorPts = pts + m_offset;
            } else if (m_catchUp > 0) {
                const int64_t clockFrames = int64_t((nowNs - m_anchorNs) / m_frameNs);
                if ((pts + m_offset - m_anchorPts) / m_ptsPerFrame - clockFrames > 1) {
                    m_offset -= m_ptsPerFrame;
                    --m_catchUp;
                    m_lastNs = nowNs;
                    m_lastPts = pts;
                    return false;
                }
            }
        }
        m_started = true;
        m_lastNs = nowNs;
        m_lastPts = pts;
        *placed = pts + m_offset;
        return true;
    }

private:
    int64_t m_ptsPerFrame;
    uint64_t m_frameNs;
    int64_t m_keyintFrames;
    bool m_started = false;
    uint64_t m_lastNs = 0;
    int64_t m_lastPts = 0;
    int64_t m_offset = 0;
    int64_t m_catchUp = 0;
    uint64_t m_anchorNs = 0;
    int64_t m_anchorPts = 0;
};

// Registers the encoder with the running libobs (after its modules, before the first encoder).
bool registerWithObs();

struct Figures {
    uint64_t handed = 0;        // frames libobs handed over (its canvas frames while encoding)
    uint64_t encoded = 0;       // frames given to x264
    uint64_t droppedForLag = 0; // frames dropped: a frame more than the bound newer was waiting
    uint64_t packets = 0;       // packets given back to libobs
    int64_t delayMs = 0;        // from the last packet's frame reaching the encoder to its packet going back
    int64_t longestDelayMs = 0; // and the longest of those since its broadcast began
    uint64_t firstFrameNs = 0;  // when the first frame was handed over (steady clock), 0 before
    double rateRaise = 1.0;     // how much the bit rate x264 is told is raised now
};
// The figures of the broadcast `encoder` encodes or last encoded (zero before its first).
Figures figuresOf(const obs_encoder* encoder);
// The decode time (microseconds, as libobs counts a packet's) of the last packet `encoder` gave
// libobs in its current broadcast; false before its first.
bool lastPacketUsec(const obs_encoder* encoder, int64_t* usec);
// The encoder is released: its figures go.
void forget(const obs_encoder* encoder);
// The lag bound of encoders set up from now on (tests); 0 restores kLagBoundMs.
void setLagBoundMs(int ms);
} // namespace LiveVideoEncoder
