#pragma once
// Picture files written byte by byte, for the tests of the picture decoder and its container
// pre-reading: small legal ones and ones made to cost their reader far more than their bytes.
// Made in code rather than kept as files: a few lines say what a fixture holds, and the large ones
// (a 4096-wide JPEG of thousands of scans) need no binaries in the tree.

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <array>
#include <cstring>

namespace testsupport
{
namespace picturebytes
{

inline QByteArray be16(int v)
{
    QByteArray b(2, 0);
    qToBigEndian(quint16(v), b.data());
    return b;
}

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

inline QByteArray le16(int v)
{
    QByteArray b(2, 0);
    qToLittleEndian(quint16(v), b.data());
    return b;
}

inline QByteArray le24(int v)
{
    return le16(v & 0xffff) + char((v >> 16) & 0xff);
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// Bits packed into bytes, least significant bit first (GIF's LZW codes).
class LsbBits
{
public:
    void put(quint32 value, int width)
    {
        for (int i = 0; i < width; ++i) {
            if (m_used == 8) {
                m_bytes.append('\0');
                m_used = 0;
            }
            if (value & (1u << i))
                m_bytes.data()[m_bytes.size() - 1] |= char(1 << m_used);
            ++m_used;
        }
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_used = 8;
};

// Bits packed most significant bit first, with JPEG's byte stuffing and padding.
class JpegBits
{
public:
    void put(quint32 value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            m_byte = quint8((m_byte << 1) | ((value >> i) & 1));
            if (++m_used == 8)
                flushByte();
        }
    }
    QByteArray finish()
    {
        while (m_used != 0)
            put(1, 1);
        return m_bytes;
    }

private:
    void flushByte()
    {
        m_bytes.append(char(m_byte));
        if (m_byte == 0xff)
            m_bytes.append('\0');
        m_byte = 0;
        m_used = 0;
    }
    QByteArray m_bytes;
    quint8 m_byte = 0;
    int m_used = 0;
};

// ---- PNG --------------------------------------------------------------------------------------

inline quint32 crc32(const QByteArray& bytes)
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
    for (char ch : bytes)
        c = table[(c ^ quint8(ch)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// A zlib stream (qCompress puts the uncompressed length before it).
inline QByteArray zlib(const QByteArray& data)
{
    return qCompress(data, 9).mid(4);
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

// A PNG; `rows` are the filtered rows (each led by its filter byte); `ancillary` goes between
// IHDR and the picture data (PLTE included, where wanted).
inline QByteArray png(int width, int height, int colourType, const QByteArray& rows,
                      const QByteArray& ancillary = QByteArray(), int bitDepth = 8)
{
    const QByteArray header = be32(quint32(width)) + be32(quint32(height)) + char(bitDepth) +
                              char(colourType) + QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + ancillary +
           pngChunk("IDAT", zlib(rows)) + pngChunk("IEND", QByteArray());
}

// A 1 x 1 grey PNG carrying `count` compressed text chunks of `inflated` bytes each (the same
// chunk again and again: a few kilobytes each).
inline QByteArray pngTextBombs(int count, int inflated)
{
    const QByteArray bomb = pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zlib(QByteArray(inflated, 'a')));
    QByteArray chunks;
    for (int i = 0; i < count; ++i)
        chunks += bomb;
    return png(1, 1, 0, QByteArray(2, '\0'), chunks);
}

// Deflate's Huffman codes go into the stream from their first bit, the rest LSB first.
inline void putHuffman(LsbBits* bits, quint32 code, int length)
{
    for (int i = length - 1; i >= 0; --i)
        bits->put((code >> i) & 1, 1);
}

// A zlib stream of 1 + 258 * `matches` zero bytes in one dynamic block whose only symbols are the
// literal 0, the end, and a copy of 258 bytes from one byte back (285, coded in one bit, its
// distance in another): two bits for 258 bytes, about the most deflate can say in so few.
inline QByteArray zlibZeros(qint64 matches)
{
    LsbBits bits;
    bits.put(1, 1);  // the last block
    bits.put(2, 2);  // dynamic codes
    bits.put(29, 5); // 286 literal and length codes
    bits.put(0, 5);  // one distance code
    bits.put(14, 4); // 18 code length codes, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const int codeLengthLengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int length : codeLengthLengths)
        bits.put(quint32(length), 3);
    // Code length codes: 18 '0', 1 '10', 2 '11'. Lengths: literal 0 two bits, 1..255 none, the end
    // two bits, 257..284 none, 285 one bit; the distance code one bit.
    const auto zeros = [&](int count) { // count 11..138
        putHuffman(&bits, 0, 1);
        bits.put(quint32(count - 11), 7);
    };
    putHuffman(&bits, 3, 2); // 2
    zeros(138);
    zeros(117);
    putHuffman(&bits, 3, 2); // 2: the end
    zeros(28);
    putHuffman(&bits, 2, 2); // 1: 285
    putHuffman(&bits, 2, 2); // 1: distance 1
    // Literal and length codes: 285 '0', literal 0 '10', the end '11'; distance 1 '0'.
    putHuffman(&bits, 2, 2);
    for (qint64 i = 0; i < matches; ++i)
        bits.put(0, 2);
    putHuffman(&bits, 3, 2);
    const qint64 length = 1 + 258 * matches;
    return QByteArray("\x78\x01", 2) + bits.bytes() + be32(quint32((length % 65521) << 16 | 1));
}

// A transparent black RGBA PNG whose picture data goes on inflating, after its rows, to
// `inflated` bytes in all (in `inflated` / 1032 bytes).
inline QByteArray pngInflatingPastItsRows(int width, int height, qint64 inflated)
{
    const QByteArray header =
        be32(quint32(width)) + be32(quint32(height)) + char(8) + char(6) + QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", zlibZeros(inflated / 258)) + pngChunk("IEND", QByteArray());
}

// `png` with `chunks` placed before its end chunk (after its picture data).
inline QByteArray pngWithTrailingChunks(const QByteArray& png, const QByteArray& chunks)
{
    return png.left(png.size() - 12) + chunks + png.right(12);
}

// The ancillary chunks a PNG reader takes (gamma and colours of sRGB, transparency of one palette
// entry, resolution), and a palette of two colours.
inline QByteArray pngGamma()
{
    return pngChunk("gAMA", be32(45455));
}
inline QByteArray pngChromaticities()
{
    return pngChunk("cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(30000) +
                                be32(60000) + be32(15000) + be32(6000));
}
inline QByteArray pngSrgb()
{
    return pngChunk("sRGB", QByteArray(1, '\0'));
}
inline QByteArray pngTransparency()
{
    return pngChunk("tRNS", QByteArray(1, '\0'));
}
inline QByteArray pngResolution()
{
    return pngChunk("pHYs", be32(2835) + be32(2835) + '\1');
}
inline QByteArray pngPalette()
{
    return pngChunk("PLTE", QByteArray("\xff\x00\x00\x00\x00\xff", 6));
}

// A 4 x 4 palette PNG whose kept ancillary chunks come again, and `trailing` times more after its
// picture data: transparency before the palette, gamma and colours after it, every one twice. With
// `taken`, the same with the chunks its reader takes alone, the first of each in its place.
inline QByteArray pngOfRepeatedChunks(int trailing, bool taken = false)
{
    const QByteArray rows = QByteArray("\x00\x00\x01\x01\x01", 5).repeated(4);
    const QByteArray gamma = pngGamma(), chrm = pngChromaticities(), srgb = pngSrgb(),
                     trns = pngTransparency(), phys = pngResolution(), palette = pngPalette();
    if (taken)
        return png(4, 4, 3, rows, gamma + chrm + srgb + phys + palette + trns);
    return pngWithTrailingChunks(png(4, 4, 3, rows,
                                     trns + gamma + gamma + chrm + chrm + srgb + srgb + phys + palette +
                                         gamma + srgb + trns + trns + phys),
                                 (trns + gamma + phys).repeated(trailing));
}

// A 1 x 1 grey PNG of `bytes` bytes or a little less, made of gAMA chunks (16 bytes each): the same
// gamma again and again.
inline QByteArray pngOfGammaChunks(qint64 bytes)
{
    const QByteArray plain = png(1, 1, 0, QByteArray(2, '\0'));
    const QByteArray gamma = pngGamma();
    return png(1, 1, 0, QByteArray(2, '\0'), gamma.repeated(int((bytes - plain.size()) / gamma.size())));
}

// A `side` x `side` PNG of 16-bit RGBA rows of noise, stored as they are (deflate's stored blocks
// in IDAT chunks of 8 KiB, as libpng writes them): the most bytes a picture of that size takes.
inline QByteArray pngStoredNoise16(int side)
{
    const qint64 rowBytes = 1 + qint64(side) * 8;
    QByteArray rows(int(rowBytes * side), Qt::Uninitialized);
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (qint64 i = 0; i < rows.size(); i += 8) {
        state ^= state << 13; // xorshift: noise no deflate can shorten
        state ^= state >> 7;
        state ^= state << 17;
        const qint64 n = qMin<qint64>(8, rows.size() - i);
        std::memcpy(rows.data() + i, &state, size_t(n));
    }
    for (qint64 y = 0; y < side; ++y)
        rows[int(y * rowBytes)] = '\0'; // filter: none
    QByteArray stream("\x78\x01", 2);
    quint32 a = 1, b = 0;
    for (qint64 at = 0; at < rows.size(); at += 65535) {
        const int n = int(qMin<qint64>(65535, rows.size() - at));
        stream += char(at + n == rows.size() ? 1 : 0) + le16(n) + le16(~n & 0xffff);
        stream.append(rows.constData() + at, n);
        for (int i = 0; i < n; ++i) {
            a = (a + quint8(rows[int(at + i)])) % 65521;
            b = (b + a) % 65521;
        }
    }
    stream += be32(b << 16 | a);
    const QByteArray header =
        be32(quint32(side)) + be32(quint32(side)) + char(16) + char(6) + QByteArray(3, '\0');
    QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    for (qint64 at = 0; at < stream.size(); at += 8192)
        out += pngChunk("IDAT", stream.mid(int(at), 8192));
    return out + pngChunk("IEND", QByteArray());
}

// ---- GIF --------------------------------------------------------------------------------------

// Header and logical screen, with a global palette of two colours (black, white).
inline QByteArray gifHead(int width, int height)
{
    return QByteArray("GIF89a") + le16(width) + le16(height) + QByteArray("\x80\x00\x00", 3) +
           QByteArray("\x00\x00\x00\xff\xff\xff", 6);
}

inline QByteArray gifSubBlocks(const QByteArray& data)
{
    QByteArray out;
    for (int at = 0; at < data.size(); at += 255) {
        const QByteArray part = data.mid(at, 255);
        out += char(part.size()) + part;
    }
    return out + '\0';
}

// LZW codes (minimum code size 2) for `pixels` pixels of colour `index`: literals only, a clear
// code after every two so the code width stays 3 bits.
inline QByteArray gifLzwPlain(int pixels, int index)
{
    LsbBits bits;
    bits.put(4, 3);
    for (int i = 0; i < pixels; ++i) {
        bits.put(quint32(index), 3);
        if (i % 2 == 1 && i + 1 < pixels)
            bits.put(4, 3);
    }
    bits.put(5, 3);
    return bits.bytes();
}

// LZW codes whose strings grow by one pixel a code until the table is full, then `repeats` codes
// of the longest string (4091 pixels each): a few bytes that spell millions of pixels.
inline QByteArray gifLzwLongStrings(int repeats)
{
    LsbBits bits;
    int width = 3;
    int next = 6;
    bits.put(4, width);
    bits.put(0, width);
    while (next < 4096) {
        bits.put(quint32(next), width); // the code just being defined: the last string and its first pixel
        ++next;
        if (next == (1 << width) && width < 12)
            ++width;
    }
    for (int i = 0; i < repeats; ++i)
        bits.put(4095, 12);
    bits.put(5, 12);
    return bits.bytes();
}

inline QByteArray gifFrame(int left, int top, int width, int height, const QByteArray& lzw,
                           int minCodeSize = 2)
{
    return char(0x2c) + le16(left) + le16(top) + le16(width) + le16(height) + '\0' + char(minCodeSize) +
           gifSubBlocks(lzw);
}

// LZW codes (minimum code size 2) for `pixels` pixels of colour `index` as an encoder writes them:
// each code the last string and one pixel more until the table is full, then the longest string
// again, and a last code of the length left.
inline QByteArray gifLzwRun(qint64 pixels, int index)
{
    LsbBits bits;
    int width = 3;
    int next = 6; // entry k spells k - 4 pixels
    bits.put(4, width);
    bits.put(quint32(index), width);
    qint64 done = 1;
    int last = 1;
    while (done < pixels) {
        const qint64 left = pixels - done;
        int length = next < 4096 ? last + 1 : 4091;
        int code = next < 4096 ? next : 4095;
        if (length > left) {
            length = int(left);
            code = length == 1 ? index : length + 4;
        }
        bits.put(quint32(code), width);
        done += length;
        last = length;
        if (next < 4096 && ++next == (1 << width) && width < 12)
            ++width;
    }
    bits.put(5, width);
    return bits.bytes();
}

// An animation of `frames` frames of `width` x `height`, alternately black and white, coded as an
// encoder codes a frame of one colour.
inline QByteArray gifRunAnimation(int width, int height, int frames)
{
    QByteArray gif = gifHead(width, height);
    gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < frames; ++i) {
        gif += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
        gif += gifFrame(0, 0, width, height, gifLzwRun(qint64(width) * height, i % 2));
    }
    return gif + ';';
}

inline QByteArray gifRunAnimation(int side, int frames)
{
    return gifRunAnimation(side, side, frames);
}

// LZW codes (minimum code size 11, 12-bit codes throughout) that make Qt's reader spell about a
// thousand pixels for each of the last `repeats` codes while each spells two or three by the
// table's own lengths. One entry is made to start with the string of entry 4095 before that is
// defined: either by a first code after a clear that is 4095 itself (`afterClear`), or by the code
// 4095 far past the entry being defined. The table is then filled, its last thousand entries a
// chain of strings one pixel longer each, and the planted entry is repeated.
inline QByteArray gifLzwChain(bool afterClear, int repeats)
{
    LsbBits bits;
    const int clear = 2048, end = 2049;
    int next = clear + 2;
    const auto code = [&](int value, bool defines) {
        bits.put(quint32(value), 12);
        if (defines && next < 4096)
            ++next;
    };
    code(clear, false);
    int planted = 0;
    if (afterClear) {
        code(4095, false); // the first code after a clear, a table code
    } else {
        code(0, false);
        code(4095, true); // past the entry being defined
    }
    planted = next;
    code(0, true); // defines the planted entry: 4095's string and a pixel
    while (next < 4096 - 1000)
        code(0, true);
    while (next < 4096)
        code(next, true); // the last string and one pixel more
    for (int i = 0; i < repeats; ++i)
        code(planted, false);
    code(end, false);
    return bits.bytes();
}

// An animation of `frames` frames of `side` x `side`, alternately black and white.
inline QByteArray gifAnimation(int side, int frames)
{
    QByteArray gif = gifHead(side, side);
    gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (int i = 0; i < frames; ++i) {
        gif += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8); // 100 ms
        gif += gifFrame(0, 0, side, side, gifLzwPlain(side * side, i % 2));
    }
    return gif + ';';
}

// ---- JPEG -------------------------------------------------------------------------------------

inline QByteArray jpegSegment(int marker, const QByteArray& data)
{
    return QByteArray(1, char(0xff)) + char(marker) + be16(data.size() + 2) + data;
}

// An ICC profile a reader takes for one (an RGB display profile, its header in order) of `tags` tag
// entries, each of its own signature (spread, as a table of random ones is) and all naming the same
// 12 bytes: a reader indexes every entry before it finds the profile of no use to it.
inline QByteArray iccProfileOfTags(int tags)
{
    const int size = 132 + 12 * tags + 12;
    QByteArray profile = be32(quint32(size)) + QByteArray(4, '\0') + be32(0x04300000) + "mntrRGB XYZ " +
                         QByteArray(12, '\0') + "acsp" + QByteArray(24, '\0') + QByteArray(4, '\0') +
                         be32(0xf6d6) + be32(0x10000) + be32(0xd32d) + QByteArray(48, '\0') +
                         be32(quint32(tags));
    for (int i = 0; i < tags; ++i)
        profile += be32(quint32(i) * 0x9e3779b1u) + be32(quint32(132 + 12 * tags)) + be32(12);
    return profile + "XYZ " + QByteArray(8, '\0');
}

// `jpeg` with `profile` in APP2 "ICC_PROFILE" segments after its start marker, as writers split
// one (65519 bytes a segment; past 255 segments the count wraps, which a reader does not look at).
inline QByteArray jpegWithProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    constexpr int kPart = 65519;
    const int parts = (profile.size() + kPart - 1) / kPart;
    QByteArray segments;
    for (int i = 0; i < parts; ++i)
        segments += jpegSegment(0xe2, QByteArray("ICC_PROFILE\0", 12) + char((i + 1) & 0xff) +
                                          char(parts & 0xff) + profile.mid(i * kPart, kPart));
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// `jpeg` with the largest such profile that keeps it within `bytes`.
inline QByteArray jpegWithProfileWithin(const QByteArray& jpeg, qint64 bytes)
{
    // 18 bytes of segment head for each 65519 of the profile.
    const qint64 room = (bytes - jpeg.size()) * 65519 / (65519 + 18) - 18;
    return jpegWithProfile(jpeg, iccProfileOfTags(int((room - 144) / 12)));
}

// A progressive JPEG of `side` x `side` (a multiple of 8) of `components` components, none
// subsampled (four make CMYK), every block empty: one DC scan of them all, then `acScans` scans of
// all AC coefficients of one component after another (a few end-of-band runs each), first scans or,
// when `refining`, scans refining them by a bit. Each scan makes the decoder visit every block of
// its component once more; a refining one goes over every coefficient of every block.
inline QByteArray emptyProgressiveJpeg(int side, int components, int acScans, bool refining)
{
    QByteArray jpeg("\xff\xd8", 2);
    jpeg += jpegSegment(0xdb, '\0' + QByteArray(64, 1));
    QByteArray frame = char(8) + be16(side) + be16(side) + char(components);
    for (int c = 1; c <= components; ++c)
        frame += char(c) + QByteArray("\x11\x00", 2);
    jpeg += jpegSegment(0xc2, frame);
    // DC: one code '0' for "no difference". AC: end-of-band runs EOB0..EOB14, 4-bit codes.
    jpeg += jpegSegment(0xc4, QByteArray("\x00\x01", 2) + QByteArray(15, '\0') + '\0');
    QByteArray acCounts(16, '\0');
    acCounts[3] = 15;
    QByteArray acSymbols;
    for (int r = 0; r <= 14; ++r)
        acSymbols += char(r << 4);
    jpeg += jpegSegment(0xc4, char(0x10) + acCounts + acSymbols);

    const qint64 blocks = qint64((side + 7) / 8) * ((side + 7) / 8);
    JpegBits dc;
    for (qint64 i = 0; i < blocks * components; ++i)
        dc.put(0, 1);
    QByteArray dcScan(1, char(components));
    for (int c = 1; c <= components; ++c)
        dcScan += QByteArray(1, char(c)) + '\0';
    jpeg += jpegSegment(0xda, dcScan + QByteArray("\x00\x00\x00", 3)) + dc.finish();

    JpegBits ac;
    for (qint64 left = blocks; left > 0;) {
        const qint64 run = qMin<qint64>(left, 32767);
        int r = 0;
        while ((qint64(1) << (r + 1)) <= run)
            ++r;
        ac.put(quint32(r), 4); // the code of EOBr is r itself
        ac.put(quint32(run - (qint64(1) << r)), r);
        left -= run;
    }
    const QByteArray acData = ac.finish();
    for (int i = 0; i < acScans; ++i) {
        const QByteArray component(1, char(1 + i % components));
        const QByteArray bands = QByteArray("\x00\x01\x3f", 3) + char(refining ? 0x10 : 0x00);
        jpeg += jpegSegment(0xda, QByteArray(1, '\x01') + component + bands) + acData;
    }
    return jpeg + QByteArray("\xff\xd9", 2);
}

// A grey progressive JPEG of `side` x `side`: one DC scan, then `acScans` first scans of all AC
// coefficients.
inline QByteArray progressiveJpeg(int side, int acScans)
{
    return emptyProgressiveJpeg(side, 1, acScans, false);
}

// Of `components` components, one DC scan and `refinements` refining scans, the costliest scans.
inline QByteArray refiningJpeg(int side, int components, int refinements)
{
    return emptyProgressiveJpeg(side, components, refinements, true);
}

// ---- BMP --------------------------------------------------------------------------------------

// A BMP of 8-bit indices (two colours: black, white) with the given compression and pixel data.
inline QByteArray bmp8(int width, int height, int compression, const QByteArray& data)
{
    const int headerBytes = 14 + 40 + 2 * 4;
    QByteArray info = le32(40) + le32(quint32(width)) + le32(quint32(height)) + le16(1) + le16(8) +
                      le32(quint32(compression)) + le32(quint32(data.size())) + le32(2835) + le32(2835) +
                      le32(2) + le32(0);
    return QByteArray("BM") + le32(quint32(headerBytes + data.size())) + le32(0) + le32(headerBytes) + info +
           QByteArray("\x00\x00\x00\x00\xff\xff\xff\x00", 8) + data;
}

// A BMP of 32-bit pixels with the largest header (BITMAPV5HEADER, its masks inside it, no profile):
// the most bytes a BMP of that size takes. Pixels of a few colours, the bottom row first (or the
// top one, a negative height in the header).
inline QByteArray bmp32(int width, int height, bool topRowFirst = false)
{
    const quint32 pixelBytes = quint32(width) * quint32(height) * 4;
    QByteArray info = le32(124) + le32(quint32(width)) + le32(quint32(topRowFirst ? -height : height)) +
                      le16(1) + le16(32) + le32(3) + le32(pixelBytes) + le32(2835) + le32(2835) + le32(0) +
                      le32(0) + le32(0x00ff0000) + le32(0x0000ff00) + le32(0x000000ff) + le32(0xff000000) +
                      QByteArray("BGRs", 4) + QByteArray(36 + 12, '\0') + le32(4) + QByteArray(12, '\0');
    QByteArray pixels(int(pixelBytes), Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            qToLittleEndian(quint32(0xff000000u | quint32((x * 7) & 0xff) << 16 |
                                    quint32((y * 5) & 0xff) << 8 | quint32((x ^ y) & 0xff)),
                            pixels.data() + (qint64(y) * width + x) * 4);
    return QByteArray("BM") + le32(quint32(14 + info.size()) + pixelBytes) + le32(0) +
           le32(quint32(14 + info.size())) + info + pixels;
}

// RLE8 data filling a picture with runs of white, row by row.
inline QByteArray bmpRle8Rows(int width, int height)
{
    QByteArray data;
    for (int y = 0; y < height; ++y) {
        for (int left = width; left > 0; left -= 255)
            data += QByteArray(1, char(qMin(left, 255))) + char(1);
        data += QByteArray("\x00\x00", 2); // end of line
    }
    return data + QByteArray("\x00\x01", 2); // end of picture
}

// ---- WebP -------------------------------------------------------------------------------------

inline QByteArray riffChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk = QByteArray(type, 4) + le32(quint32(data.size())) + data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

inline QByteArray webp(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WEBP" + chunks;
}

// A lossless bitstream's header: only its size is read before decoding.
inline QByteArray vp8lHeader(int width, int height)
{
    const quint32 bits = quint32(width - 1) | (quint32(height - 1) << 14);
    return char(0x2f) + le32(bits) + QByteArray(4, '\0');
}

// The extended header: a canvas, and whether the picture is an animation.
inline QByteArray vp8x(int width, int height, bool animated)
{
    return riffChunk("VP8X",
                     char(animated ? 0x02 : 0x00) + QByteArray(3, '\0') + le24(width - 1) + le24(height - 1));
}

inline QByteArray webpFrame(int x, int y, int width, int height)
{
    return riffChunk("ANMF", le24(x / 2) + le24(y / 2) + le24(width - 1) + le24(height - 1) + le24(100) +
                                 '\0' + riffChunk("VP8L", vp8lHeader(width, height)));
}

} // namespace picturebytes
} // namespace testsupport
