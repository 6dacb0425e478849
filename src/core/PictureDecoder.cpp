#include "core/PictureDecoder.h"

#include "core/PictureContainer.h"
#include "core/PictureInput.h"
#include "core/PictureLimits.h"
#include "core/PictureMessages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <atomic>

PictureLimits::Format PictureLimits::formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8)))
        return Format::Png;
    if (bytes.startsWith(QByteArray::fromRawData("\xff\xd8\xff", 3)))
        return Format::Jpeg;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return Format::Gif;
    if (bytes.startsWith("BM") && bytes.size() >= 26)
        return Format::Bmp;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP" && webpReadable())
        return Format::WebP;
    return Format::Unknown;
}

QByteArray PictureLimits::readerFormat(Format format)
{
    switch (format) {
    case Format::Png:
        return QByteArrayLiteral("png");
    case Format::Jpeg:
        return QByteArrayLiteral("jpeg");
    case Format::Gif:
        return QByteArrayLiteral("gif");
    case Format::Bmp:
        return QByteArrayLiteral("bmp");
    case Format::WebP:
        return QByteArrayLiteral("webp");
    case Format::Unknown:
        break;
    }
    return QByteArray();
}

bool PictureLimits::webpReadable()
{
    static const bool readable = QImageReader::supportedImageFormats().contains("webp");
    return readable;
}

namespace
{

QImage refuse(const char* why, const QSize& size = QSize())
{
    qDebug() << "picture refused:" << why << size;
    return QImage();
}

// Reads no more than `shown` needs: both sides at least as large as shown, never larger than
// the picture.
QSize readSize(const QSize& size, const QSize& shown)
{
    if (!shown.isValid() || shown.isEmpty())
        return QSize();
    const QSize fill = size.scaled(shown, Qt::KeepAspectRatioByExpanding);
    if (fill.width() >= size.width() || fill.height() >= size.height() || fill.isEmpty())
        return QSize();
    return fill;
}

QThreadPool* decodePool()
{
    // Two threads at most: pictures arrive in bursts (a page of chat), and a burst must not take
    // every core from the broadcast.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
        pool->setExpiryTimeout(30000);
    }
    return pool;
}

QByteArray readFile(const QString& path, qint64 maxBytes)
{
    const qint64 limit =
        maxBytes > 0 ? qMin(maxBytes, PictureLimits::kMaxDecodeBytes) : PictureLimits::kMaxDecodeBytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    if (file.size() > limit) {
        qDebug() << "picture refused: file too large" << path;
        return QByteArray();
    }
    return file.read(limit + 1).left(int(limit));
}

} // namespace

namespace
{

// The budget that applies: the one of the size the reader announces, unless the caller set one.
constexpr qint64 kBudgetOfSize = -2;

// A picture read, or why not (the picture is then null).
struct Read {
    QImage image;
    const char* refused = nullptr;
    QSize size; // the size logged with the refusal, or the size announced
};

Read refused(const char* why, const QSize& size = QSize())
{
    Read r;
    r.refused = why;
    r.size = size;
    return r;
}

Read readBounded(const QByteArray& bytes, const PictureDecoder::ReadSize& readSizeOf, qint64 budgetNs)
{
    // Everything from here on is the picture's cost, its walk included.
    const qint64 startNs = budgetNs == PictureInput::kNoDeadline ? 0 : PictureInput::threadCpuNs();
    // The budget of the larger of the sizes the container and the reader announce.
    qint64 sizeBudgetNs = 0;
    const auto deadline = [&](const QSize& size) {
        if (budgetNs == PictureInput::kNoDeadline)
            return PictureInput::kNoDeadline;
        sizeBudgetNs = qMax(sizeBudgetNs, PictureLimits::decodeCpuBudgetNs(size));
        return startNs + (budgetNs == kBudgetOfSize ? sizeBudgetNs : budgetNs);
    };
    constexpr qint64 marginNs = PictureLimits::kDecodeCpuMarginMs * 1000000;
    if (bytes.isEmpty())
        return Read();
    if (bytes.size() > PictureLimits::kMaxDecodeBytes)
        return refused("too many bytes");
    const PictureLimits::Format format = PictureLimits::formatOf(bytes);
    if (format == PictureLimits::Format::Unknown)
        return refused("not an accepted format");
    // The container is walked first: a reader is never given what would cost it out of proportion.
    const PictureContainer::Reading container = PictureContainer::read(bytes, format);
    if (container.refused)
        return refused(container.refused, container.size);
    // Where only what the reader says tells whether the picture is whole, it must be heard.
    if (container.endMissing && !PictureMessages::warningsHeard())
        return refused("JPEG cut short", container.size);

    // What the reader says about this picture: a few lines at most.
    const PictureMessages messages;
    PictureInput input(container.bytes, container.breaks, container.pieceBytes, deadline(container.size));
    QImageReader reader(&input, PictureLimits::readerFormat(format));
    reader.setAutoDetectImageFormat(false); // the format is the one the content announced
    reader.setDecideFormatFromContent(false);
    QSize size = reader.size();
    // A BMP's reader announces the height as the header has it, negative where the rows come
    // from the top.
    if (format == PictureLimits::Format::Bmp && size.height() < 0)
        size.setHeight(-size.height());
    if (!PictureLimits::sizeAllowed(size))
        return refused(input.spent() ? "CPU budget spent" : "announced size out of bounds", size);
    input.setDeadline(deadline(size));
    // What the reader did after its last read (a JPEG reader's reading of what its header holds).
    if (input.spentBeyond(marginNs))
        return refused("CPU budget spent", size);
    QSize scaled = readSizeOf ? readSizeOf(size) : QSize();
    QSize scaleAfter;
    if (scaled.isValid() && !scaled.isEmpty()) {
        // Read larger than the picture (to fill a screen, say) only within the bounds.
        if (!PictureLimits::sizeAllowed(scaled))
            scaled = scaled.scaled(PictureLimits::kMaxSide, PictureLimits::kMaxSide, Qt::KeepAspectRatio);
        // A reader scales a 16-bit picture at 16 bits, through a premultiplied copy of the whole
        // picture: twice its decoded size again. Such a picture is scaled here instead, once
        // brought to 8 bits in place.
        if (PictureLimits::sizeAllowed(scaled)) {
            const QImage::Format produced = reader.imageFormat();
            if (produced != QImage::Format_Invalid && QImage::toPixelFormat(produced).bitsPerPixel() > 32)
                scaleAfter = scaled;
            else
                reader.setScaledSize(scaled);
        }
    }
    Read r;
    r.size = size;
    r.image = reader.read();
    // A reader whose input ended may still hand back a picture (the rest of a JPEG grey, the rows
    // of a GIF frame read so far): it is not the picture. Nor is one whose reader went on past the
    // budget after its last read.
    if (input.spentBeyond(marginNs))
        return refused("CPU budget spent", size);
    if (r.image.isNull())
        return refused("undecodable");
    // A scan cut short makes the reader warn (and make up the rest); a whole picture does not.
    if (container.endMissing && (messages.said() > 0 || !messages.heard()))
        return refused("JPEG cut short", size);
    if (!PictureLimits::sizeAllowed(r.image.size()))
        return refused("decoded size out of bounds", r.image.size());
    if (scaleAfter.isValid()) {
        if (r.image.depth() > 32)
            r.image.convertTo(r.image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                        : QImage::Format_RGB32);
        r.image = r.image.scaled(scaleAfter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (input.spentBeyond(marginNs))
            return refused("CPU budget spent", size);
    }
    return r;
}

QImage decodeBounded(const QByteArray& bytes, const PictureDecoder::ReadSize& readSizeOf, QSize* announced,
                     qint64 budgetNs)
{
    if (announced)
        *announced = QSize();
    const Read r = readBounded(bytes, readSizeOf, budgetNs);
    if (r.refused)
        return refuse(r.refused, r.size); // said once the reader's lines are counted
    if (announced && !r.image.isNull())
        *announced = r.size;
    return r.image;
}

} // namespace

QImage PictureDecoder::decode(const QByteArray& bytes, const QSize& shownSize)
{
    return decode(
        bytes, [shownSize](const QSize& size) { return readSize(size, shownSize); }, nullptr);
}

QImage PictureDecoder::decode(const QByteArray& bytes, const ReadSize& readSizeOf, QSize* announced)
{
    return decodeBounded(bytes, readSizeOf, announced, kBudgetOfSize);
}

QImage PictureDecoder::decodeWithin(const QByteArray& bytes, const QSize& shownSize, qint64 cpuBudgetNs)
{
    return decodeBounded(
        bytes, [shownSize](const QSize& size) { return readSize(size, shownSize); }, nullptr,
        cpuBudgetNs < 0 ? PictureInput::kNoDeadline : cpuBudgetNs);
}

QImage PictureDecoder::decodeFile(const QString& path, qint64 maxBytes, const QSize& shownSize)
{
    return decode(readFile(path, maxBytes), shownSize);
}

namespace
{

// Decodings started on the pool and not yet handed over.
std::atomic<int> g_unfinished{0};

void handOver(QObject* receiver, std::function<QImage()> work, PictureDecoder::Done done)
{
    if (!receiver || !QCoreApplication::instance() ||
        receiver->thread() != QCoreApplication::instance()->thread()) {
        // Not the window's thread: that thread may decode for itself.
        done(work());
        return;
    }
    QPointer<QObject> guard(receiver);
    ++g_unfinished;
    decodePool()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        const QImage image = work();
        QObject* app = QCoreApplication::instance();
        if (!app) {
            --g_unfinished;
            return;
        }
        // Checked on the window's thread, where the receiver lives and is deleted.
        QMetaObject::invokeMethod(
            app,
            [guard, image, done = std::move(done)]() {
                if (guard)
                    done(image);
                --g_unfinished;
            },
            Qt::QueuedConnection);
    });
}

} // namespace

void PictureDecoder::decodeLater(const QByteArray& bytes, const QSize& shownSize, QObject* receiver,
                                 Done done)
{
    handOver(
        receiver, [bytes, shownSize]() { return decode(bytes, shownSize); }, std::move(done));
}

void PictureDecoder::decodeFileLater(const QString& path, qint64 maxBytes, const QSize& shownSize,
                                     QObject* receiver, Done done)
{
    handOver(
        receiver, [path, maxBytes, shownSize]() { return decodeFile(path, maxBytes, shownSize); },
        std::move(done));
}

void PictureDecoder::waitForIdle()
{
    decodePool()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

bool PictureDecoder::idle()
{
    return g_unfinished == 0;
}
