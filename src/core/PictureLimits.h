#pragma once
// What a picture from outside the program may be: the formats it is read in and the bounds it
// must keep. Web replies (avatars, chat pictures, emotes, QR codes) and files the program did not
// write itself (pictures the host picks) all pass PictureDecoder, which applies these.
//
// The format is decided from the content, never from a name or a content type, and only bitmap
// formats are read: a vector picture (SVG) costs time out of all proportion to its bytes, and a
// container (ICO) may hold a picture far larger than its directory says. The bounds hold for the
// picture actually decoded, not only for the size a header announces.

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

class PictureLimits
{
public:
    enum class Format { Unknown, Png, Jpeg, Gif, Bmp, WebP };

    static constexpr int kMaxSide = 4096;          // pixels per side
    static constexpr qint64 kMaxPixels = 40000000; // pixels per picture (and per frame)
    // Frames of an animated WebP: its reader's demuxer keeps a record of every frame. A GIF's
    // reader is given its first frame alone (PictureContainer), so its frames cost nothing more.
    static constexpr int kMaxFrames = 300;
    static constexpr qint64 kMaxWebBytes = 8 * 1024 * 1024;    // a chat or emote picture reply
    static constexpr qint64 kMaxAvatarBytes = 4 * 1024 * 1024; // avatars, QR codes, co-host photos
    static constexpr qint64 kMaxChosenBytes = 2098175; // a picture the host picks (avatar, background)
    // Anything larger is refused before a reader looks at it (files read from disk included): the
    // largest picture within the bounds as an encoder may write it. That is 8 bytes a pixel, a
    // PNG of 16-bit RGBA rows stored as they are (what deflate does with noise; a BMP takes 4 and
    // its header, a JPEG of quality 100 about 2), and 1 MiB for the rows' filter bytes, the
    // blocks and chunks around them (about 0.2 MiB) and the usual chunks beside them.
    static constexpr qint64 kMaxDecodeBytes = qint64(kMaxSide) * kMaxSide * 8 + 1024 * 1024;
    // Picture data a PNG may carry beyond the bytes of its rows (filter bytes and interlace passes
    // included) and an eighth of them, the most any deflate encoding of the rows needs (literals
    // of nine bits, a block a row). More is data that inflates past the last row.
    static constexpr qint64 kMaxSurplusBytes = 64 * 1024;

    // The CPU time the decoding thread may spend on one picture, from the walk of its container to
    // its last scaling: a base for any picture and a share per pixel of the size it announces,
    // since what a legal picture costs grows with its pixels. The costliest legal ones (16 bits a
    // channel, interlaced, every row Paeth-filtered) take about 90 ns a pixel, up to 150 on a
    // machine busy on every core (2.5 s at 4096 x 4096); a JPEG of the costliest scans the walk
    // lets through about 70, an ordinary progressive one 40, the other formats less. Twice the
    // most and a base for the fixed costs keep every legal picture well inside (5.5 s at 4096 x
    // 4096, 0.8 s at 1024 x 1024); a picture made to cost more than its size says is refused at
    // the budget of its size.
    static constexpr qint64 kDecodeCpuBaseMs = 500;
    static constexpr qint64 kDecodeCpuNsPerPixel = 300;
    // The clock is looked at again when the reader returns (its work after its last read is not
    // seen before): a picture past its budget and this margin is refused, one that ends within a
    // few milliseconds of its budget is not.
    static constexpr qint64 kDecodeCpuMarginMs = 50;

    // The format the leading bytes announce; Unknown for everything not accepted (SVG, ICO, TIFF,
    // text...). WebP only when this machine's Qt can read it.
    static Format formatOf(const QByteArray& bytes);
    static QByteArray readerFormat(Format format);
    static bool webpReadable();

    // The budget of a picture whose reader announces `size` (the base alone for an invalid size).
    static qint64 decodeCpuBudgetNs(const QSize& size)
    {
        const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
        return kDecodeCpuBaseMs * 1000000 + kDecodeCpuNsPerPixel * qBound<qint64>(0, pixels, kMaxPixels);
    }

    static bool sizeAllowed(const QSize& size)
    {
        return size.isValid() && !size.isEmpty() && size.width() <= kMaxSide && size.height() <= kMaxSide &&
               qint64(size.width()) * size.height() <= kMaxPixels;
    }
};
