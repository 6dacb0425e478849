#pragma once
// A picture's container read before any image reader sees it (PictureDecoder calls it). A reader
// checks the size it announces and the size it returns, but not what it spends in between: a GIF
// whose logical screen is far larger than its frame, LZW codes that spell millions of pixels for
// a 1 x 1 frame, a JPEG of thousands of scans, a PNG carrying compressed text that inflates to
// gigabytes. read() walks the container's blocks without decoding a pixel and either refuses the
// picture or hands back the bytes a reader may see, the same bytes or a copy without the parts that
// cost out of proportion and change no pixel (a PNG's text and profile chunks and the repeats of
// the chunks it keeps, a JPEG's comments and colour profile, a GIF's frames after its first).
//
// What is walked, per format:
//   PNG   IHDR's size; chunk by chunk, keeping the critical chunks and the few ancillary ones that
//         change pixels (tRNS, gAMA, cHRM, sRGB) or their resolution (pHYs), each only where the
//         reader takes it (the first of its kind, in its place); picture data beyond what the
//         picture's rows could need.
//   JPEG  the frame's size and components; segment by segment and through each scan's entropy-coded
//         data, counting scans and marking where each starts; a picture cut short (within a
//         segment, or before its first scan). One whose end marker alone is missing is handed on
//         and judged by its reader (endMissing).
//   GIF   the logical screen; the extensions before the first frame and that frame: its place and
//         size, and the length of what its LZW codes spell (without producing a pixel), refusing
//         codes no encoder writes. The picture is the first frame: a reader is given it alone.
//   BMP   the header's size and compression.
//   WebP  the canvas, every bitstream's size, the frames of an animation and their place.
// All of it is linear in the bytes, with nothing allocated beyond a copy of them. What it cannot
// foresee (how far a PNG's picture data inflates, what a scan costs) the decoder bounds by the CPU
// time the reader really spends (PictureInput).

#include "core/PictureLimits.h"

#include <QByteArray>
#include <QSize>
#include <QVector>

class PictureContainer
{
public:
    // The scans a JPEG may hold. The usual progression of libjpeg writes 10 for a colour picture
    // (6 for grey), and encoders that tune their progression or refine every component write a few
    // dozen at most; each scan makes the decoder go over the picture's blocks again (a 4096 x 4096
    // picture: about 1 ms a scan for grey, more for colour), so thousands of them cost seconds.
    // A scan refining a band goes over every coefficient of every block, several times a first
    // scan (7 ms against 1 over one 4096 x 4096 component; 63 of them and the buffers of a CMYK
    // picture of that size: about 1 s, what the costliest legal pictures of that size take). Each
    // scan reaches the reader in a piece of its own, so the CPU budget ends a picture between two
    // scans whatever their kind, and the limit counts them alike.
    static constexpr int kMaxJpegScans = 64;

    struct Reading {
        QByteArray bytes;              // what a reader may be given (empty when refused)
        const char* refused = nullptr; // why not, when refused
        QSize size;                    // the size the container declares, where read
        // Where a reader's pieces of input end, so that it asks again (and PictureInput looks at
        // the clock) before it goes on: offsets in `bytes` (where each of a JPEG's scans starts),
        // and the most a piece holds (0: what the reader asks for).
        QVector<qint64> breaks;
        qint64 pieceBytes = 0;
        // A JPEG whose end marker alone is missing: its reader decodes it whole where every scan
        // is whole, and warns where one is cut short (the decoder then refuses it).
        bool endMissing = false;
    };

    // A GIF's pieces: LZW codes of up to 4096 pixels each, about 340 a piece, a few milliseconds.
    static constexpr qint64 kGifPieceBytes = 512;

    static Reading read(const QByteArray& bytes, PictureLimits::Format format);
};
