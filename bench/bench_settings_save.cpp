// A settings save (one setting changed, saved and checked), a document list save, and a start (the
// store made over the file and the user's list read) on a small config.ini beside one holding a
// list of 10,000 documents with long names (30 Chinese characters each, about 1.2 MB) and one at
// the largest size the store accepts (CDataCenter::kMaxSettingsBytes, many users' lists), in the
// same run.
//
//     cmake --build build --target bench_settings_save && build/bench/bench_settings_save
//
// The files are made in the system's temporary folder (SOLVEK_BENCH_DIR when set).
#include "core/DataCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace
{

// What the files hold: a small one, one user's 10,000 long names, the largest size accepted.
enum Kind { Small = 0, LongNames = 1, Largest = 2 };

// A document key as the list keeps it: a long Chinese name (30 characters) for LongNames.
QByteArray entry(int kind, int i)
{
    QString name = QString::fromUtf8("第%1讲课件").arg(i);
    if (kind == LongNames)
        for (int c = name.size(); c < 30; ++c)
            name += QChar(0x4e00 + (i * 31 + c * 7) % 20000);
    return "svpczsjz_" + name.toUtf8() + "_.pptx_" + QByteArray::number(1000000 + i);
}

// A config.ini of the host's settings and the document lists of `kind`.
QString makeSettings(const QString& folder, int kind)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/config.ini");
    QByteArray text = "[setting]\nLiveFps=24\nInputAudio=55\nLiveType=1\nExitCheck=true\n";
    const int entries = kind == Small ? 10 : kind == LongNames ? 10000 : 500;
    for (int uid = 10001;; ++uid) {
        QByteArray group = "[" + QByteArray::number(uid) + "]\n";
        for (int i = 0; i < entries; ++i)
            group += QByteArray::number(i) + "=" + entry(kind, i) + "\n";
        group += "count=" + QByteArray::number(entries) + "\n";
        if (kind == Largest && text.size() + group.size() > CDataCenter::kMaxSettingsBytes - 1024)
            break;
        text += group;
        if (kind != Largest)
            break;
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return path;
}

QString benchFolder()
{
    return qEnvironmentVariable("SOLVEK_BENCH_DIR", QDir::tempPath()) + QStringLiteral("/settings-XXXXXX");
}

// Runs `save` on the store of a settings file of kind state.range(0) until the benchmark has its
// time; its size goes in the counters.
void onSettingsFile(benchmark::State& state, const std::function<bool(CDataCenter&)>& save)
{
    QTemporaryDir dir(benchFolder());
    const QString path = makeSettings(dir.path(), int(state.range(0)));
    CDataCenter store(path);
    store.uidText = QStringLiteral("10001");
    for (auto _ : state)
        if (!save(store))
            state.SkipWithError("not saved");
    state.counters["bytes"] = double(QFile(path).size());
}

void settingSave(benchmark::State& state)
{
    int value = 0;
    onSettingsFile(state, [&value](CDataCenter& store) {
        store.setValue(QStringLiteral("InputAudio"), QString::number(value++ % 100));
        return store.sync();
    });
}

void listSave(benchmark::State& state)
{
    int round = 0;
    onSettingsFile(state, [&round](CDataCenter& store) {
        return store.saveDocInfoList([&round](const QStringList& onDisk) {
            // One document deleted, one added: the list keeps its length.
            QStringList keys = onDisk.mid(1);
            keys << QStringLiteral("svpczsjz_new%1_.pdf_1").arg(round++);
            return std::optional<QStringList>(keys);
        });
    });
}

// A start: the store made over the file, the signed-in user's list read.
void startUp(benchmark::State& state)
{
    QTemporaryDir dir(benchFolder());
    const QString path = makeSettings(dir.path(), int(state.range(0)));
    for (auto _ : state) {
        CDataCenter store(path);
        store.uidText = QStringLiteral("10001");
        benchmark::DoNotOptimize(store.getDocInfoList());
    }
    state.counters["bytes"] = double(QFile(path).size());
}

} // namespace

// 0: a small file (the settings and one list of 10); 1: 10,000 long names; 2: the largest size.
BENCHMARK(settingSave)->DenseRange(Small, Largest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(listSave)->DenseRange(Small, Largest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(startUp)->DenseRange(Small, Largest)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
