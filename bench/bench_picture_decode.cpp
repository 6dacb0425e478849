// Legal pictures through the one decoding path, each decoded with the CPU budget's looks at the
// clock (BM_Decode/<picture>/checked) and, beside it in the same run, with none
// (BM_Decode/<picture>/unchecked: the same reader through the same input, which never reads a
// clock). The pictures: avatars as the chat shows them (160 x 160 shown at 40 x 40), and the
// costliest pictures at the size limits (a progressive and a baseline JPEG, a 16-bit PNG shown
// small, a 16-bit interlaced Paeth-filtered PNG, an animation of 300 frames, a BMP), and legal
// pictures of the kinds that cost a reader most beyond their pixels or were refused for a count
// (a JPEG of an 8 MiB colour profile, one without its end marker, an animation of 783 frames, the
// largest BMP and the largest PNG the byte limit takes). The CPU column is the decoding thread's.
//
//     cmake -S . -B build -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON && cmake --build build
//     build/bench/bench_picture_decode --benchmark_repetitions=3
//
// Before and after a change, side by side in one run: bench/bench_picture_decode_compare.sh.
#include "support/PictureBytes.h"
#include "support/SlowPicture.h"
#include "support/TestPictures.h"

#include "core/PictureDecoder.h"
#include "core/PictureLimits.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <string>

namespace
{

struct Picture {
    const char* name;
    QByteArray bytes;
    QSize shown; // invalid: whole
};

void decode(benchmark::State& state, const Picture& picture, bool checked)
{
    // A budget far larger than any of these needs: the looks happen, the deadline never comes.
    const qint64 budgetNs = checked ? qint64(600) * 1000000000 : -1;
    for (auto _ : state) {
        const QImage image = PictureDecoder::decodeWithin(picture.bytes, picture.shown, budgetNs);
        if (image.isNull()) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv); // image plugins are found through it
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    using namespace testsupport;
    using namespace testsupport::picturebytes;

    const QImage large = detailedPicture(QSize(4096, 4096));
    const QImage avatar = detailedPicture(QSize(160, 160));
    const int side = 4096;
    static const std::vector<Picture> pictures = {
        {"avatar_jpeg", encodedPicture(avatar, "jpeg"), QSize(40, 40)},
        {"avatar_png", encodedPicture(avatar, "png"), QSize(40, 40)},
        {"jpeg_4096", encodedPicture(large, "jpeg"), QSize()},
        {"progressive_jpeg_4096", encodedPicture(large, "jpeg", true), QSize()},
        {"png16_4096_shown_small",
         png(side, side, 6, (QByteArray(1, '\0') + QByteArray(side * 8, '\x40')).repeated(side), QByteArray(),
             16),
         QSize(40, 40)},
        {"png16_interlaced_paeth_2048", slowPicture(2048), QSize()},
        {"gif_4096_300_frames", gifRunAnimation(4096, 300), QSize()},
        {"bmp_4096", encodedPicture(large, "bmp"), QSize()},
        {"jpeg_64_profile_8mib",
         jpegWithProfileWithin(encodedPicture(detailedPicture(QSize(64, 64)), "jpeg"),
                               PictureLimits::kMaxWebBytes),
         QSize(40, 40)},
        {"jpeg_4096_no_end_marker", encodedPicture(large, "jpeg").chopped(2), QSize()},
        {"gif_640x421_783_frames", gifRunAnimation(640, 421, 783), QSize()},
        {"bmp32_4096_largest_header", bmp32(side, side), QSize()},
        {"png16_4096_stored_noise", pngStoredNoise16(side), QSize(40, 40)},
    };
    for (const Picture& picture : pictures) {
        for (const bool checked : {false, true}) {
            const std::string name =
                std::string("BM_Decode/") + picture.name + (checked ? "/checked" : "/unchecked");
            benchmark::RegisterBenchmark(name.c_str(), [&picture, checked](benchmark::State& state) {
                decode(state, picture, checked);
            })->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
