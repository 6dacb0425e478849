// The page step of document conversion (render each PDF page 1920 px wide, composite over white,
// save as PNG) on a generated 40-page 842x595 PDF, beside poppler's pdftoppm doing the same
// (`pdftoppm -png -scale-to-x 1920 -scale-to-y -1`) in the same run. Prints pages per second of
// both (median of SOLVEK_BENCH_RUNS runs, default 3) and their ratio; the goal is at least 1.0x.
// Then the time from the start of a conversion to its page for a one-page PDF (what a host waits
// for a page to show; the renderer's process and its sandbox included), beside pdftoppm's.
// A conversion runs at the lowest priority (idle scheduling class, nice 19, idle I/O): on a busy
// machine it waits for what nothing else wants, so pdftoppm is measured at that priority too.
//
//     cmake -S . -B build -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON && cmake --build build
//     build/bench/bench_document_pages
#include "support/DocumentFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kPages = 40;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    const int runs = qMax(1, qEnvironmentVariableIntValue("SOLVEK_BENCH_RUNS") ?: 3);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("forty.pdf"));
    QList<testsupport::PdfPage> pages;
    for (int i = 0; i < kPages; ++i)
        pages.append({QSizeF(842, 595)});
    if (!testsupport::writePdf(pdf, pages)) {
        std::fprintf(stderr, "could not write the PDF\n");
        return 1;
    }
    testsupport::installDocumentStore(dir.path());
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) {
        std::fprintf(stderr, "pdftoppm not found (package poppler-utils)\n");
        return 1;
    }

    // pdftoppm on `input` into files named `prefix`..., at ordinary priority or the conversion's:
    // its time in ms, or -1 when it failed.
    const auto poppler = [&](const QString& input, const QString& prefix, bool lowest) {
        const QStringList args{QStringLiteral("-png"),
                               QStringLiteral("-scale-to-x"),
                               QStringLiteral("1920"),
                               QStringLiteral("-scale-to-y"),
                               QStringLiteral("-1"),
                               input,
                               prefix};
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        if (lowest)
            process.start(QStringLiteral("chrt"),
                          QStringList{QStringLiteral("--idle"), QStringLiteral("0"), QStringLiteral("nice"),
                                      QStringLiteral("-n"), QStringLiteral("19"), QStringLiteral("ionice"),
                                      QStringLiteral("-c"), QStringLiteral("3"), pdftoppm} +
                              args);
        else
            process.start(pdftoppm, args);
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::fprintf(stderr, "pdftoppm failed\n");
            return -1.0;
        }
        return double(clock.nsecsElapsed()) / 1e6;
    };

    std::vector<double> ours, theirs, theirsLowest;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const testsupport::ConversionOutcome out = testsupport::convertDocument(pdf, 600000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!out.failures.isEmpty() || QDir(out.pageDir).entryList(QDir::Files).size() != kPages) {
            std::fprintf(stderr, "conversion failed\n");
            return 1;
        }
        ours.push_back(kPages * 1000.0 / ms);

        const QString outDir = dir.filePath(QStringLiteral("poppler%1").arg(i));
        QDir().mkpath(outDir);
        const double popplerMs = poppler(pdf, outDir + QStringLiteral("/p"), false);
        const double lowestMs = poppler(pdf, outDir + QStringLiteral("/q"), true);
        if (popplerMs < 0 || lowestMs < 0)
            return 1;
        theirs.push_back(kPages * 1000.0 / popplerMs);
        theirsLowest.push_back(kPages * 1000.0 / lowestMs);
    }
    const double a = median(ours), b = median(theirs), c = median(theirsLowest);
    std::printf("page step, %d pages 842x595 pt at 1920 px, median of %d runs\n", kPages, runs);
    std::printf("  conversion worker   %7.1f pages/s\n", a);
    std::printf("  pdftoppm            %7.1f pages/s\n", b);
    std::printf("  pdftoppm, lowest    %7.1f pages/s (at the conversion's priority)\n", c);
    std::printf("  ratio               %7.2fx (goal >= 1.0x)\n", a / b);
    std::printf("  ratio, lowest       %7.2fx\n", a / c);

    const QString one = dir.filePath(QStringLiteral("one.pdf"));
    if (!testsupport::writePdf(one, {{QSizeF(842, 595)}})) {
        std::fprintf(stderr, "could not write the PDF\n");
        return 1;
    }
    std::vector<double> oursOne, theirsOne, theirsOneLowest;
    for (int i = 0; i < 3 * runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const testsupport::ConversionOutcome out = testsupport::convertDocument(one, 600000);
        oursOne.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!out.failures.isEmpty() || !QFileInfo(out.thumbnail).isFile()) {
            std::fprintf(stderr, "conversion failed\n");
            return 1;
        }
        const double popplerMs = poppler(one, dir.filePath(QStringLiteral("one%1").arg(i)), false);
        const double lowestMs = poppler(one, dir.filePath(QStringLiteral("low%1").arg(i)), true);
        if (popplerMs < 0 || lowestMs < 0)
            return 1;
        theirsOne.push_back(popplerMs);
        theirsOneLowest.push_back(lowestMs);
    }
    std::printf("one-page PDF to its page, median of %d runs\n", 3 * runs);
    std::printf("  conversion worker   %7.1f ms\n", median(oursOne));
    std::printf("  pdftoppm            %7.1f ms\n", median(theirsOne));
    std::printf("  pdftoppm, lowest    %7.1f ms\n", median(theirsOneLowest));
    return 0;
}
