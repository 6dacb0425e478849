// libFuzzer target: arbitrary bytes as a picture from outside, decoded as an avatar is (shown at
// 40 x 40) through the one decoding path. libFuzzer's own limits (-timeout, -rss_limit_mb,
// -malloc_limit_mb) catch a picture that costs out of proportion (a decode the CPU budget did not
// end, a reader's memory beyond the size bounds); besides the sanitizers it checks
// that what is decoded keeps the bounds, and that the container's pre-reading hands a reader no
// more than it was given and hands it the same again when given its own output (nothing left out
// that a second look would still find). WebP is pre-read here even where Qt cannot decode it.
#include "FuzzCheck.h"

#include "core/PictureContainer.h"
#include "core/PictureDecoder.h"
#include "core/PictureLimits.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdint>

namespace
{

void checkContainer(const QByteArray& bytes, PictureLimits::Format format)
{
    const PictureContainer::Reading first = PictureContainer::read(bytes, format);
    if (first.refused) {
        fuzz::check(first.bytes.isEmpty());
        return;
    }
    fuzz::check(first.bytes.size() <= bytes.size() + 1); // + a GIF's trailer
    const PictureContainer::Reading again = PictureContainer::read(first.bytes, format);
    fuzz::check(!again.refused && again.bytes == first.bytes && again.size == first.size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // image plugins are found through it
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    PictureLimits::Format format = PictureLimits::formatOf(bytes);
    if (format == PictureLimits::Format::Unknown && bytes.size() >= 12 && bytes.startsWith("RIFF") &&
        bytes.mid(8, 4) == "WEBP")
        format = PictureLimits::Format::WebP;
    if (format != PictureLimits::Format::Unknown)
        checkContainer(bytes, format);

    const QImage image = PictureDecoder::decode(bytes, QSize(40, 40));
    fuzz::check(image.isNull() || PictureLimits::sizeAllowed(image.size()));
    return 0;
}
