#include "core/PictureContainer.h"

#include <QVector>

#include <array>
#include <cstring>

namespace
{

using Reading = PictureContainer::Reading;

Reading refuse(const char* why, const QSize& size = QSize())
{
    Reading r;
    r.refused = why;
    r.size = size;
    return r;
}

Reading accept(const QByteArray& bytes, const QSize& size)
{
    Reading r;
    r.bytes = bytes;
    r.size = size;
    return r;
}

// Sides and pixels within bounds, a side of 0 allowed (a GIF's logical screen may leave its size
// to the first frame).
bool withinBounds(qint64 width, qint64 height)
{
    return width >= 0 && height >= 0 && width <= PictureLimits::kMaxSide &&
           height <= PictureLimits::kMaxSide && width * height <= PictureLimits::kMaxPixels;
}

// A view of the bytes that reads past neither end.
class Bytes
{
public:
    explicit Bytes(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(bytes.size())
    {
    }
    qint64 size() const { return m_size; }
    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at <= m_size - count; }
    uchar at(qint64 i) const { return m_data[i]; }
    const uchar* ptr(qint64 i) const { return m_data + i; }
    quint32 be16(qint64 i) const { return quint32(m_data[i]) << 8 | m_data[i + 1]; }
    quint32 be32(qint64 i) const { return be16(i) << 16 | be16(i + 2); }
    quint32 le16(qint64 i) const { return quint32(m_data[i + 1]) << 8 | m_data[i]; }
    quint32 le24(qint64 i) const { return quint32(m_data[i + 2]) << 16 | le16(i); }
    quint32 le32(qint64 i) const { return quint32(m_data[i + 3]) << 24 | le24(i); }

private:
    const uchar* m_data;
    qint64 m_size;
};

// The byte ranges of the input a reader gets, in order: the input itself when nothing is left
// out, else a copy of the ranges kept.
class Kept
{
public:
    explicit Kept(const QByteArray& bytes) : m_bytes(bytes) {}
    void keep(qint64 from, qint64 to)
    {
        if (!m_ranges.isEmpty() && m_ranges.last().second == from)
            m_ranges.last().second = to;
        else
            m_ranges.append({from, to});
        m_size += to - from;
    }
    void leaveOut() { m_left = true; }
    // The length of what is kept so far: where the next range kept starts in bytes().
    qint64 size() const { return m_size; }
    QByteArray bytes() const
    {
        if (!m_left && m_ranges.size() == 1 && m_ranges.first().first == 0 &&
            m_ranges.first().second == m_bytes.size())
            return m_bytes;
        QByteArray out;
        out.reserve(int(size()));
        for (const auto& range : m_ranges)
            out.append(m_bytes.constData() + range.first, int(range.second - range.first));
        return out;
    }

private:
    const QByteArray& m_bytes;
    QVector<QPair<qint64, qint64>> m_ranges;
    qint64 m_size = 0;
    bool m_left = false;
};

// ---- PNG ----------------------------------------------------------------------------------------

// Ancillary chunks that change the pixels a reader returns (transparency, gamma, colours) or their
// resolution: a few fixed-size fields each. Every other ancillary chunk (text, compressed text, ICC
// profiles, unknown ones) changes no pixel and may cost far more than its bytes.
enum class PngKept { Trns, Gama, Chrm, Srgb, Phys, Count };

// Which of the kept ancillary chunks `type` is; Count for any other.
PngKept pngKeptChunk(const uchar* type)
{
    static const char* const kKept[] = {"tRNS", "gAMA", "cHRM", "sRGB", "pHYs"};
    for (int i = 0; i < int(PngKept::Count); ++i)
        if (std::memcmp(type, kKept[i], 4) == 0)
            return PngKept(i);
    return PngKept::Count;
}

quint32 pngCrc(const uchar* data, qint64 size)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (qint64 i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// What the walk of a PNG has met so far, for the chunks whose place the format fixes.
struct PngPlace {
    int colourType = 0;
    qint64 paletteEntries = -1; // no PLTE yet
    bool pictureData = false;   // IDAT met
    bool taken[int(PngKept::Count)] = {};
};

// Whether libpng would take this kept ancillary chunk: the first of its kind, in its place, of its
// length and whole. It warns about every other one and goes on without it (a repeat, one after the
// picture data, gamma or colours after the palette, transparency before it in a palette picture
// or in a picture with an alpha channel), so a picture of thousands of them writes thousands of
// lines: those are left out here, the pixels the same.
bool pngTaken(const Bytes& b, qint64 at, qint64 length, PngKept kind, const PngPlace& place)
{
    if (place.taken[int(kind)] || place.pictureData || !b.has(at, 12 + length))
        return false;
    bool fits = false;
    switch (kind) {
    case PngKept::Trns:
        if (place.colourType == 0)
            fits = length == 2;
        else if (place.colourType == 2)
            fits = length == 6;
        else if (place.colourType == 3)
            fits = length > 0 && length <= place.paletteEntries && length <= 256;
        break;
    case PngKept::Gama:
        fits = place.paletteEntries < 0 && length == 4;
        break;
    case PngKept::Chrm:
        fits = place.paletteEntries < 0 && length == 32;
        break;
    case PngKept::Srgb:
        fits = place.paletteEntries < 0 && length == 1;
        break;
    case PngKept::Phys:
        fits = length == 9;
        break;
    case PngKept::Count:
        break;
    }
    return fits && pngCrc(b.ptr(at + 4), 4 + length) == b.be32(at + 8 + length);
}

bool pngChunkNamed(const uchar* type)
{
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
            return false;
    return true;
}

// The bytes of a PNG's filtered rows, each led by its filter byte, pass by pass when interlaced:
// what its picture data inflates to.
qint64 pngRowBytes(const Bytes& b, qint64 ihdr)
{
    const qint64 width = b.be32(ihdr), height = b.be32(ihdr + 4);
    const int depth = b.at(ihdr + 8), colourType = b.at(ihdr + 9);
    const bool interlaced = b.at(ihdr + 12) != 0;
    // Grey and palette, grey and alpha, RGB; RGBA, and anything else (which no reader takes)
    // counted as the largest.
    int channels = 4;
    if (colourType == 0 || colourType == 3)
        channels = 1;
    else if (colourType == 4)
        channels = 2;
    else if (colourType == 2)
        channels = 3;
    const qint64 bits = channels * qBound(1, depth, 16);
    const auto rows = [bits](qint64 w, qint64 h) {
        return w > 0 && h > 0 ? h * (1 + (w * bits + 7) / 8) : 0;
    };
    if (!interlaced)
        return rows(width, height);
    static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}; // x0, y0, dx, dy
    qint64 total = 0;
    for (const auto& p : kPasses)
        total += rows((width - p[0] + p[2] - 1) / p[2], (height - p[1] + p[3] - 1) / p[3]);
    return total;
}

Reading readPng(const QByteArray& input)
{
    const Bytes b(input);
    Kept kept(input);
    kept.keep(0, 8);
    QSize size;
    qint64 rowBytes = 0;
    qint64 pictureData = 0;
    PngPlace place;
    qint64 at = 8;
    while (at < b.size()) {
        if (!b.has(at, 8)) { // a chunk cut short: the reader meets the end as it would have
            kept.keep(at, b.size());
            break;
        }
        const qint64 length = b.be32(at);
        const uchar* type = b.ptr(at + 4);
        if (length > 0x7fffffff || !pngChunkNamed(type))
            return refuse("PNG chunk out of form");
        const qint64 end = at + 12 + length;
        if (!size.isValid()) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || end > b.size())
                return refuse("PNG without its header");
            size = QSize(int(qMin<quint32>(b.be32(at + 8), 0x7fffffff)),
                         int(qMin<quint32>(b.be32(at + 12), 0x7fffffff)));
            if (!PictureLimits::sizeAllowed(size))
                return refuse("announced size out of bounds", size);
            rowBytes = pngRowBytes(b, at + 8);
            place.colourType = b.at(at + 17);
        }
        // The critical chunks, but a palette after the picture data where none came before: its
        // reader ignores every such one with a warning (after a palette, one ends the reading).
        bool keep = !(type[0] & 0x20) &&
                    !(place.pictureData && place.paletteEntries < 0 && std::memcmp(type, "PLTE", 4) == 0);
        const PngKept kind = pngKeptChunk(type);
        if (kind != PngKept::Count && pngTaken(b, at, length, kind, place)) {
            keep = true;
            place.taken[int(kind)] = true;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            pictureData += length;
            place.pictureData = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0 && place.paletteEntries < 0 && !place.pictureData) {
            // A grey picture's is ignored, but still puts gamma and colours out of place.
            place.paletteEntries = length / 3;
        }
        if (keep)
            kept.keep(at, qMin(end, b.size()));
        else
            kept.leaveOut();
        if (end >= b.size() || std::memcmp(type, "IEND", 4) == 0)
            break;
        at = end;
    }
    // Deflate stores its data in at most about nine bits a byte (and a few bytes a block): more
    // than that beyond the rows is data a reader inflates after the last row, at up to a thousand
    // bytes for one, and throws away. How far the data allowed here inflates is not known without
    // inflating it, which would cost as much again as the reader's own inflating: what a reader
    // spends on it is bounded by the CPU budget.
    if (pictureData > rowBytes + rowBytes / 8 + PictureLimits::kMaxSurplusBytes)
        return refuse("far more picture data than the picture holds", size);
    return accept(kept.bytes(), size);
}

// ---- JPEG ---------------------------------------------------------------------------------------

bool jpegFrameMarker(uchar marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The end of a scan's entropy-coded data starting at `at`: the first 0xFF of the next marker, or
// the end of the bytes. Inside a scan 0xFF bytes (fill) lead to 0x00 (a data byte) or a restart
// marker, so the first other marker ends it, as the decoder reads it.
qint64 jpegScanEnd(const Bytes& b, qint64 at)
{
    while (at < b.size()) {
        const void* ff = std::memchr(b.ptr(at), 0xff, size_t(b.size() - at));
        if (!ff)
            return b.size();
        at = static_cast<const uchar*>(ff) - b.ptr(0);
        qint64 next = at + 1;
        while (next < b.size() && b.at(next) == 0xff)
            ++next;
        if (next >= b.size())
            return b.size();
        const uchar code = b.at(next);
        if (code != 0x00 && !(code >= 0xd0 && code <= 0xd7))
            return at;
        at = next + 1;
    }
    return b.size();
}

Reading readJpeg(const QByteArray& input)
{
    const Bytes b(input);
    Kept kept(input);
    kept.keep(0, 2);
    QSize size;
    int scans = 0;
    bool arithmetic = false;
    bool endMissing = false;
    QVector<qint64> breaks;
    qint64 at = 2;
    for (;;) {
        // As the decoder does: bytes before a marker are skipped, and so are fill bytes.
        const qint64 markerStart = at;
        while (at < b.size() && b.at(at) != 0xff)
            ++at;
        while (at < b.size() && b.at(at) == 0xff)
            ++at;
        if (at >= b.size()) {
            // No end marker. A reader makes one up and decodes what came (as Qt's does), the
            // whole picture where every scan is whole: only its reading can tell (it warns of a
            // scan cut short), so the decoder asks it. Not for arithmetic coding, whose decoder
            // makes up the end of a scan cut short without a word.
            if (scans == 0 || arithmetic)
                return refuse("JPEG cut short", size);
            kept.keep(markerStart, at);
            endMissing = true;
            break;
        }
        const uchar marker = b.at(at++);
        if (marker == 0x00) { // not a marker: skipped as well
            kept.keep(markerStart, at);
            continue;
        }
        if (marker == 0xd9) { // the end
            kept.keep(markerStart, at);
            break;
        }
        if (marker == 0xd8)
            return refuse("JPEG started twice", size);
        if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) { // no length
            kept.keep(markerStart, at);
            continue;
        }
        if (!b.has(at, 2) || b.be16(at) < 2 || !b.has(at, b.be16(at)))
            return refuse("JPEG cut short", size);
        const qint64 end = at + b.be16(at);
        if (jpegFrameMarker(marker)) {
            if (size.isValid())
                return refuse("JPEG of two frames", size);
            if (end - at < 8)
                return refuse("JPEG frame out of form");
            size = QSize(int(b.be16(at + 5)), int(b.be16(at + 3)));
            if (!PictureLimits::sizeAllowed(size))
                return refuse("announced size out of bounds", size);
            // Grey, colour or CMYK: what a reader turns into an image.
            const int components = b.at(at + 7);
            if (components < 1 || components > 4 || end - at < 8 + 3 * components)
                return refuse("JPEG of other components", size);
            arithmetic = marker >= 0xc9; // SOF9 and after
        }
        // A comment: a reader keeps every one as text, and nobody reads it. A colour profile: a
        // reader parses it after its last read, at up to a second for a profile of a few megabytes
        // made of little else, and only labels the picture with it (the pixels are the same).
        const bool profile =
            marker == 0xe2 && end - at >= 14 && std::memcmp(b.ptr(at + 2), "ICC_PROFILE", 12) == 0;
        if (marker == 0xfe || profile) {
            kept.leaveOut();
            at = end;
            continue;
        }
        if (marker == 0xda) // each scan in a piece of its own: the decoder asks again after one
            breaks.append(kept.size());
        kept.keep(markerStart, end);
        at = end;
        if (marker == 0xda) {
            if (!size.isValid())
                return refuse("JPEG scan before its frame");
            if (++scans > PictureContainer::kMaxJpegScans)
                return refuse("JPEG of too many scans", size);
            at = jpegScanEnd(b, at);
            kept.keep(end, at);
        }
    }
    if (scans == 0)
        return refuse("JPEG without a scan", size);
    kept.keep(at, b.size()); // whatever follows the end marker, as it came
    Reading reading = accept(kept.bytes(), size);
    reading.breaks = breaks;
    reading.endMissing = endMissing;
    return reading;
}

// ---- GIF ----------------------------------------------------------------------------------------

// The number of pixels a frame's LZW codes spell, counted without producing them: a table of
// string lengths stands in for the strings.
class LzwLength
{
public:
    explicit LzwLength(int minCodeSize) : m_min(minCodeSize), m_clear(1 << minCodeSize)
    {
        for (int i = 0; i < m_clear; ++i)
            m_lengths[size_t(i)] = 1;
        restart();
    }

    void feed(const uchar* data, int size)
    {
        for (int i = 0; i < size && !m_ended; ++i) {
            m_bits |= quint32(data[i]) << m_held;
            m_held += 8;
            while (m_held >= m_width && !m_ended) {
                const int code = int(m_bits & ((1u << m_width) - 1));
                m_bits >>= m_width;
                m_held -= m_width;
                take(code); // may widen the codes that follow
            }
        }
    }
    qint64 pixels() const { return m_pixels; }
    // A code no encoder writes was met: the lengths counted no longer hold for a reader.
    bool broken() const { return m_broken; }

private:
    static constexpr int kTable = 4096;

    void restart()
    {
        m_width = m_min + 1;
        m_next = m_clear + 2;
        m_previous = -1;
    }

    void take(int code)
    {
        if (code == m_clear) {
            restart();
            return;
        }
        if (code == m_clear + 1) {
            m_ended = true;
            return;
        }
        // An encoder starts after a clear with a pixel, and never writes a code past the entry it
        // is defining. Qt's reader takes either as it comes, and the entry defined next then
        // starts with that code's string, whatever the table holds there by the time it is read
        // (a long string defined later, or one of an earlier generation): thousands of pixels that
        // the counting here, which takes the string just spelled, would see as a few.
        if (code > m_next || (m_previous < 0 && code > m_clear)) {
            m_broken = m_ended = true;
            return;
        }
        // The code being defined spells the last string and one pixel more.
        const int length = code < m_next ? m_lengths[size_t(code)] : m_previous + 1;
        m_pixels += length;
        if (m_previous >= 0 && m_next < kTable) {
            m_lengths[size_t(m_next)] = quint16(m_previous + 1);
            if (++m_next == (1 << m_width) && m_width < 12)
                ++m_width;
        }
        m_previous = length;
    }

    const int m_min;
    const int m_clear;
    std::array<quint16, kTable> m_lengths{};
    int m_width = 0;
    int m_next = 0;
    int m_previous = -1; // the length of the last string, none after a clear code
    quint32 m_bits = 0;
    int m_held = 0;
    bool m_ended = false;
    bool m_broken = false;
    qint64 m_pixels = 0;
};

// Skips data sub-blocks from `at`; the position after the terminator, or -1 when cut short.
// `each` sees every sub-block's data.
template <typename Each> qint64 gifSkipSubBlocks(const Bytes& b, qint64 at, Each each)
{
    while (at < b.size()) {
        const int length = b.at(at);
        if (length == 0)
            return at + 1;
        if (!b.has(at + 1, length))
            return -1;
        each(b.ptr(at + 1), length);
        at += 1 + length;
    }
    return -1;
}

Reading readGif(const QByteArray& input)
{
    const Bytes b(input);
    if (!b.has(0, 13))
        return refuse("GIF cut short");
    // A reader clears a canvas of the logical screen before the first frame, whatever size that
    // frame announces.
    const QSize screen(int(b.le16(6)), int(b.le16(8)));
    if (!withinBounds(screen.width(), screen.height()))
        return refuse("logical screen out of bounds", screen);
    qint64 at = 13;
    if (b.at(10) & 0x80)
        at += 3 << ((b.at(10) & 7) + 1);
    while (at < b.size()) {
        const uchar introducer = b.at(at);
        if (introducer == 0x3b) // the trailer
            return accept(input, screen);
        if (introducer == 0x21) {
            at = gifSkipSubBlocks(b, at + 2, [](const uchar*, int) {});
        } else if (introducer == 0x2c) {
            if (!b.has(at, 11))
                break;
            const qint64 left = b.le16(at + 1), top = b.le16(at + 3);
            const qint64 width = b.le16(at + 5), height = b.le16(at + 7);
            const uchar flags = b.at(at + 9);
            // A frame widens the canvas where the logical screen is empty; elsewhere a reader
            // still decodes all of it.
            if (!withinBounds(left + width, top + height))
                return refuse("GIF frame out of bounds", QSize(int(left + width), int(top + height)));
            at += 10;
            if (flags & 0x80)
                at += 3 << ((flags & 7) + 1);
            if (at >= b.size())
                break;
            const int minCodeSize = b.at(at);
            if (minCodeSize < 1 || minCodeSize > 11)
                return refuse("GIF code size out of range");
            // A reader produces every pixel the codes spell, also those past the frame's end.
            // An encoder spells the frame's pixels once; twice as many and a little more pass.
            LzwLength lzw(minCodeSize);
            const qint64 allowed = 2 * width * height + 65536;
            bool over = false;
            at = gifSkipSubBlocks(b, at + 1, [&](const uchar* data, int length) {
                if (!over) {
                    lzw.feed(data, length);
                    over = lzw.pixels() > allowed;
                }
            });
            if (over)
                return refuse("GIF codes spelling far more than their frame", QSize(int(width), int(height)));
            if (lzw.broken())
                return refuse("GIF codes no encoder writes", QSize(int(width), int(height)));
            // The picture is the first frame: a reader is given that and the trailer, and the
            // frames after it, however many, cost nothing.
            if (at >= 0 && at < b.size() && b.at(at) != 0x3b)
                return accept(input.left(int(at)) + ';', screen);
        } else {
            // Not a block: a reader is given what came before it, and the trailer.
            return accept(input.left(int(at)) + ';', screen);
        }
        if (at < 0)
            break; // cut short: a reader stops there too
    }
    return accept(input, screen);
}

// ---- BMP ----------------------------------------------------------------------------------------

Reading readBmp(const QByteArray& input)
{
    const Bytes b(input);
    if (!b.has(14, 4))
        return refuse("BMP cut short");
    const quint32 headerSize = b.le32(14);
    qint64 width = 0, height = 0;
    quint32 compression = 0;
    if (headerSize == 12) {
        if (!b.has(14, 12))
            return refuse("BMP cut short");
        width = b.le16(18);
        height = b.le16(20);
    } else if (headerSize >= 40 && headerSize <= 124) {
        if (!b.has(14, 40))
            return refuse("BMP cut short");
        width = qint32(b.le32(18));
        height = qint32(b.le32(22)); // negative: rows from the top
        compression = b.le32(30);
    } else {
        return refuse("BMP header of an unknown kind");
    }
    const QSize size(int(qMin<qint64>(qAbs(width), 0x7fffffff)), int(qMin<qint64>(qAbs(height), 0x7fffffff)));
    if (!PictureLimits::sizeAllowed(size))
        return refuse("announced size out of bounds", size);
    // Plain rows, runs (RLE8, RLE4) or bit fields. Runs are drawn into the canvas of the announced
    // size and cut at its edges, so however far they would reach they cost no more than the
    // canvas and the bytes. A JPEG or PNG inside a BMP is not read.
    if (compression > 3)
        return refuse("BMP compression not read", size);
    return accept(input, size);
}

// ---- WebP ---------------------------------------------------------------------------------------

// The size of a lossy (VP8) or lossless (VP8L) bitstream; invalid when out of form.
QSize webpBitstreamSize(const Bytes& b, const uchar* fourcc, qint64 at, qint64 length)
{
    if (std::memcmp(fourcc, "VP8 ", 4) == 0 && length >= 10 && b.at(at + 3) == 0x9d && b.at(at + 4) == 0x01 &&
        b.at(at + 5) == 0x2a)
        return QSize(int(b.le16(at + 6) & 0x3fff), int(b.le16(at + 8) & 0x3fff));
    if (std::memcmp(fourcc, "VP8L", 4) == 0 && length >= 5 && b.at(at) == 0x2f) {
        const quint32 bits = b.le32(at + 1);
        return QSize(int(bits & 0x3fff) + 1, int((bits >> 14) & 0x3fff) + 1);
    }
    return QSize();
}

Reading readWebP(const QByteArray& input)
{
    const Bytes b(input);
    QSize canvas;
    int frames = 0;
    qint64 at = 12;
    while (b.has(at, 8)) {
        const uchar* fourcc = b.ptr(at);
        const qint64 length = b.le32(at + 4);
        const qint64 data = at + 8;
        const qint64 available = qMin<qint64>(length, b.size() - data);
        if (std::memcmp(fourcc, "VP8X", 4) == 0 && available >= 10) {
            canvas = QSize(int(b.le24(data + 4) + 1), int(b.le24(data + 7) + 1));
            if (!PictureLimits::sizeAllowed(canvas))
                return refuse("announced size out of bounds", canvas);
        } else if (std::memcmp(fourcc, "ANMF", 4) == 0 && available >= 16) {
            if (++frames > PictureLimits::kMaxFrames)
                return refuse("too many frames", QSize(frames, 0));
            const qint64 x = 2 * qint64(b.le24(data)), y = 2 * qint64(b.le24(data + 3));
            const qint64 width = b.le24(data + 6) + 1, height = b.le24(data + 9) + 1;
            if (!canvas.isValid() || x + width > canvas.width() || y + height > canvas.height())
                return refuse("WebP frame outside its canvas", QSize(int(x + width), int(y + height)));
            // The frame's own bitstream.
            if (available >= 24) {
                const QSize frame = webpBitstreamSize(b, b.ptr(data + 16), data + 24,
                                                      qMin<qint64>(b.le32(data + 20), available - 24));
                if (frame.isValid() && (frame.width() > width || frame.height() > height))
                    return refuse("WebP frame larger than it says", frame);
            }
        } else {
            const QSize size = webpBitstreamSize(b, fourcc, data, available);
            if (size.isValid()) {
                if (!PictureLimits::sizeAllowed(size))
                    return refuse("announced size out of bounds", size);
                if (canvas.isValid() && (size.width() > canvas.width() || size.height() > canvas.height()))
                    return refuse("WebP picture larger than its canvas", size);
                if (!canvas.isValid())
                    canvas = size;
            }
        }
        if (length > b.size() - data)
            break;
        at = data + length + (length & 1);
    }
    return accept(input, canvas);
}

} // namespace

PictureContainer::Reading PictureContainer::read(const QByteArray& bytes, PictureLimits::Format format)
{
    switch (format) {
    case PictureLimits::Format::Png:
        return readPng(bytes);
    case PictureLimits::Format::Jpeg:
        return readJpeg(bytes);
    case PictureLimits::Format::Gif: {
        Reading reading = readGif(bytes);
        reading.pieceBytes = kGifPieceBytes;
        return reading;
    }
    case PictureLimits::Format::Bmp:
        return readBmp(bytes);
    case PictureLimits::Format::WebP:
        return readWebP(bytes);
    case PictureLimits::Format::Unknown:
        break;
    }
    return refuse("not an accepted format");
}
