#pragma once
// Picture files written byte by byte, for the tests of the picture decoder and its container
// pre-reading: small legal ones and ones made to cost their reader far more than their bytes.
// Made in code rather than kept as files: a few lines say what a fixture holds, and the large ones
// (a 4096-wide JPEG of thousands of scans) need no binaries in the tree.

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <array>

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

inline QByteArray gifFrame(int left, int top, int width, int height, const QByteArray& lzw)
{
    return char(0x2c) + le16(left) + le16(top) + le16(width) + le16(height) + '\0' + char(2) +
           gifSubBlocks(lzw);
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

// A grey progressive JPEG of `side` x `side` (a multiple of 8): one DC scan, then `acScans` scans of
// all AC coefficients, every block empty (a few end-of-band runs a scan). Each scan makes the
// decoder visit every block of the picture once more.
inline QByteArray progressiveJpeg(int side, int acScans)
{
    QByteArray jpeg("\xff\xd8", 2);
    jpeg += jpegSegment(0xdb, '\0' + QByteArray(64, 1));
    jpeg += jpegSegment(0xc2, char(8) + be16(side) + be16(side) + char(1) + QByteArray("\x01\x11\x00", 3));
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
    for (qint64 i = 0; i < blocks; ++i)
        dc.put(0, 1);
    jpeg += jpegSegment(0xda, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + dc.finish();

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
    const QByteArray acScan = jpegSegment(0xda, QByteArray("\x01\x01\x00\x01\x3f\x00", 6)) + acData;
    for (int i = 0; i < acScans; ++i)
        jpeg += acScan;
    return jpeg + QByteArray("\xff\xd9", 2);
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
