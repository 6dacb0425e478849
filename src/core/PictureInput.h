#pragma once
// The bytes of one picture as its reader pulls them, within the CPU time the decoding thread may
// spend on it (PictureDecoder makes one per picture). The container walk bounds what a reader can
// be made to do from what the container says; this bounds what it really does, whatever the walk
// missed. Before every read it looks whether the calling thread's own CPU clock is past the
// deadline; once it is, the input ends there: that read and every later one fail, the reader stops
// (or makes up the rest, as a JPEG reader does), and spent() tells the decoder to refuse the
// picture.
//
// The work a reader does between two reads is what the look cannot see, so a piece of input is
// kept small where a few bytes cost much: it ends at every break the walk marked (a JPEG's scans,
// where a few bytes make the decoder go over every block of the picture) and, where the walk asks,
// after `pieceBytes` (a GIF's LZW codes, a few thousand pixels each). Elsewhere a reader gets what
// it asks for: Qt's PNG and BMP readers take a short read for an error.
//
// What a reader does after its last read, no read sees: the decoder looks again when the reader
// returns (spentBeyond).
//
// Reading the thread's CPU clock is a system call; looking at every read is not, because a
// thread's CPU time grows no faster than time itself: until as much time has passed since the last
// reading as was then left of the budget, the deadline cannot have come, and the clock is not read.
//
// Not a QBuffer: Qt's JPEG reader takes a QBuffer's whole data in one piece.

#include <QByteArray>
#include <QIODevice>
#include <QVector>

class PictureInput : public QIODevice
{
public:
    static constexpr qint64 kNoDeadline = -1; // reads all of it and never looks at a clock

    // `breaks`: ascending offsets in `bytes` where a piece ends; `pieceBytes` > 0: the most a piece
    // holds. Opened for reading, unbuffered (a buffer would read ahead of the reader, past the
    // looks).
    PictureInput(const QByteArray& bytes, QVector<qint64> breaks, qint64 pieceBytes, qint64 deadlineNs);

    // The calling thread's CPU time so far, in nanoseconds.
    static qint64 threadCpuNs();

    void setDeadline(qint64 deadlineNs);
    // The thread was found past its deadline: the input ended there.
    bool spent() const { return m_spent; }
    // Reads the clock now, whatever the last look said: what a reader does after its last read
    // (parse a colour profile, make its last pass) is seen only here. Past the deadline and
    // `marginNs`, the input counts as spent.
    bool spentBeyond(qint64 marginNs);

    // Tests: `watch` is told of every read of every input, on the reading thread, with that
    // thread's CPU time after the read and whether the input had ended; null (as it starts) tells
    // nothing.
    using ReadWatch = void (*)(qint64 cpuNs, bool ended);
    static void setReadWatch(ReadWatch watch);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool pastDeadline();
    qint64 readPiece(char* data, qint64 maxSize);

    const QByteArray m_bytes;
    const QVector<qint64> m_breaks;
    const qint64 m_pieceBytes;
    qint64 m_deadlineNs;
    qint64 m_nextReadingNs = 0; // on the monotonic clock: when the thread's clock is read again
    bool m_spent = false;
};
