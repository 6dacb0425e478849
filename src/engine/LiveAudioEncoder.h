#pragma once
// The broadcast's AAC encoder: libavcodec's AAC behind libobs' encoder interface, registered as
// "solvek_aac", with the settings the engine gives it ("bitrate" in kbit/s; "cbr" is taken as
// libavcodec's encoder takes a bit rate).
//
// It keeps the sound in step with the picture. libobs sends a broadcast's packets in the order of
// their times, and holds a packet until one of the other kind with a later time has come: so
// sound that comes ahead of the picture waits there, and libobs sends one packet for each that
// comes in, so what once waited there waits for the rest of the broadcast. After a stall (the
// whole program stopped a few seconds) libobs hands the sound of those seconds at once, while the
// picture's encoder drops those seconds' frames (LiveVideoEncoder): the sound waited at the gap,
// and the broadcast stayed that far behind for good. This encoder gives libobs a packet only when
// its time is at most one packet past the last picture the broadcast's video encoder gave libobs,
// and keeps the others meanwhile; sound the picture has gone past by more than kBehindLimitMs is
// dropped, down to the newest, so after a stall sound and picture come back to the present
// together.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct obs_encoder;

namespace LiveAudioEncoder
{
constexpr const char* kId = "solvek_aac";
// How far the picture may have gone past the sound kept before that sound is dropped.
constexpr int kBehindLimitMs = 200;
// The most sound kept waiting for the picture (the picture stuck); the oldest goes past it.
constexpr int kHeldLimitMs = 2000;

// Which encoded packets go to libobs, and when. Times are a packet's decode time in microseconds;
// `T` is what the caller keeps with each packet.
template <typename T>
class Pacing
{
public:
    Pacing(int64_t packetUsec = 23220, int64_t behindLimitUsec = int64_t(kBehindLimitMs) * 1000,
           int64_t heldLimitUsec = int64_t(kHeldLimitMs) * 1000)
        : m_packetUsec(packetUsec), m_behindUsec(behindLimitUsec), m_heldLimitUsec(heldLimitUsec)
    {
    }

    // A packet was encoded; past the held limit the oldest kept goes to `dropped`.
    void add(int64_t usec, T item, std::vector<T>& dropped)
    {
        m_held.push_back(Entry{usec, std::move(item)});
        while (m_held.size() > 1 && m_held.back().usec - m_held.front().usec > m_heldLimitUsec)
            dropFront(dropped);
    }

    // The packet to give libobs now, if any. `pictureUsec`: the time of the last picture given
    // libobs; null when the sound follows no picture (it goes out as it comes). `follows` with a
    // null picture: none has gone out yet, and the sound waits.
    bool next(bool follows, const int64_t* pictureUsec, T& out, std::vector<T>& dropped)
    {
        if (m_held.empty() || (follows && !pictureUsec))
            return false;
        if (pictureUsec) {
            const int64_t picture = *pictureUsec;
            // Sound from before the broadcast's first picture has no picture to go with (libobs
            // drops it too); past that, sound the picture left behind by more than the limit.
            if (!m_pictured || m_held.front().usec < picture - m_behindUsec) {
                while (m_held.size() > 1 && m_held.front().usec < picture - m_packetUsec)
                    dropFront(dropped);
            }
            m_pictured = true;
            if (m_held.front().usec > picture + m_packetUsec)
                return false;
        }
        out = std::move(m_held.front().item);
        m_held.pop_front();
        return true;
    }

    size_t held() const { return m_held.size(); }

private:
    struct Entry {
        int64_t usec;
        T item;
    };
    void dropFront(std::vector<T>& dropped)
    {
        dropped.push_back(std::move(m_held.front().item));
        m_held.pop_front();
    }

    int64_t m_packetUsec;
    int64_t m_behindUsec;
    int64_t m_heldLimitUsec;
    std::deque<Entry> m_held;
    bool m_pictured = false;
};

// Registers the encoder with the running libobs (after its modules, before the first encoder).
bool registerWithObs();
// `audio` keeps its sound in step with the pictures of `video`, the video encoder of its output.
void follow(const obs_encoder* audio, const obs_encoder* video);
// The encoder is released.
void forget(const obs_encoder* audio);
// Packets of sound dropped by `audio` in its current or last broadcast (kept behind or past the
// held limit).
uint64_t droppedOf(const obs_encoder* audio);
} // namespace LiveAudioEncoder
