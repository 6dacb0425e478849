#pragma once
// The broadcast's H.264 encoder: libx264 behind libobs' encoder interface, registered as
// "solvek_x264", with the settings the engine gives it ("bitrate", "profile", "keyint_sec",
// "preset", "rate_control" (CBR unless "ABR"), "repeat_headers").
//
// It keeps the broadcast live. libobs' video thread hands every frame of the canvas to the encoder
// and waits for it; a frame the encoder has no time for stays in libobs' small queue, and once the
// queue is full libobs hands the last frame again in place of the newer ones, each time with the
// next timestamp. So an encoder slower than the canvas made the stream's time run slower than the
// clock, and the viewers fell ever further behind the host. This encoder knows when each frame is
// due (its timestamp counts frames from the broadcast's first one) and drops, before encoding it,
// every frame due more than the lag bound ago: on a slow machine the viewers see fewer frames,
// never old ones. Each frame keeps its true time in the stream, so the stream's time stays the
// clock's, and a keyframe still comes every "keyint_sec" seconds however many frames were
// dropped. x264 shares the bit rate out by the frame rate (a dropped frame's share goes unspent):
// told the times as a variable frame rate, it held every frame until the next one came.
//
// x264 runs without a look-ahead (the preset with x264's "zerolatency" tuning): it puts out each
// frame as it takes it. A look-ahead holds a number of frames, not a time, so on a slow machine it
// held seconds (a 1080p broadcast on a quarter of a core: 3.3 s behind at the server with it, about
// 1 s without, 19 frames a second sent instead of 13, its analysis being work too); and libobs'
// output never makes up for a delay its packets once had (it sends one packet for each that comes
// in), so a look-ahead shed later leaves its delay behind for the rest of the broadcast.
//
// Its figures (frames handed, encoded, dropped for lag, the delay of what it put out) are kept per
// libobs encoder for the engine's status, and logged as each broadcast's encoding ends.

#include <cstdint>

struct obs_encoder;

namespace LiveVideoEncoder
{
constexpr const char* kId = "solvek_x264";
// How far behind the clock a frame may be when it comes to be encoded. What reaches the server is
// behind by this at most, plus libobs' drawing and sending, plus the way there.
constexpr int kLagBoundMs = 400;

// When each frame is due, and whether it comes too late to be encoded. libobs' timestamps count
// frames from the broadcast's first one (ptsPerFrame a frame, repeated frames included), so a
// frame is due frameNs after the one before it; the first is due when it came, or earlier as the
// later frames show.
class LagClock
{
public:
    LagClock() = default;
    LagClock(int64_t ptsPerFrame, uint64_t frameNs, int64_t boundNs);
    // The frame `pts`, handed over at `nowNs` (steady clock), is due more than the bound ago.
    bool late(int64_t pts, uint64_t nowNs);
    uint64_t dueNs(int64_t pts) const;
    bool started() const { return m_started; }

private:
    int64_t m_ptsPerFrame = 1;
    uint64_t m_frameNs = 40000000;
    int64_t m_boundNs = int64_t(kLagBoundMs) * 1000000;
    bool m_started = false;
    int64_t m_firstPts = 0;
    uint64_t m_firstDueNs = 0;
};

// Registers the encoder with the running libobs (after its modules, before the first encoder).
bool registerWithObs();

struct Figures {
    uint64_t handed = 0;        // frames libobs handed over (its canvas frames while encoding)
    uint64_t encoded = 0;       // frames given to x264
    uint64_t droppedForLag = 0; // frames dropped as due longer than the bound ago
    uint64_t packets = 0;       // frames x264 put out
    int64_t delayMs = 0;        // how far behind the clock its last frame put out was
    int64_t longestDelayMs = 0; // and the longest of those since its broadcast began
    uint64_t firstFrameNs = 0;  // when the first frame was handed over (steady clock), 0 before
};
// The figures of the broadcast `encoder` encodes or last encoded (zero before its first).
Figures figuresOf(const obs_encoder* encoder);
// The encoder is released: its figures go.
void forget(const obs_encoder* encoder);
// The lag bound of encoders set up from now on (tests); 0 restores kLagBoundMs.
void setLagBoundMs(int ms);
} // namespace LiveVideoEncoder
