// A settings save (one setting changed, saved and checked) on a small config.ini beside one at the
// largest size the store accepts (CDataCenter::kMaxSettingsBytes: the host's settings and document
// lists of a few thousand entries), in the same run; and a document list save on each. The goal is
// a save of any accepted file in a few tens of milliseconds: the file is parsed once for the check,
// not again for the save.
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

// A config.ini of the host's settings and one document list of `entries` entries per user for as
// many users as fill `bytes` (0: one user).
QString makeSettings(const QString& folder, qint64 bytes, int entries)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/config.ini");
    QByteArray text = "[setting]\nLiveFps=24\nInputAudio=55\nLiveType=1\nExitCheck=true\n";
    for (int uid = 10001;; ++uid) {
        QByteArray group = "[" + QByteArray::number(uid) + "]\n";
        for (int i = 0; i < entries; ++i)
            group += QByteArray::number(i) + "=svpczsjz_" + QString::fromUtf8("第%1讲课件").arg(i).toUtf8() +
                     "_.pptx_" + QByteArray::number(1000000 + i) + "\n";
        group += "count=" + QByteArray::number(entries) + "\n";
        if (bytes > 0 && text.size() + group.size() > bytes - 1024)
            break;
        text += group;
        if (bytes == 0)
            break;
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return path;
}

// Runs `save` on the store of a settings file of state.range(0) bytes (0: a small one) until the
// benchmark has its time; its size goes in the counters.
void onSettingsFile(benchmark::State& state, const std::function<bool(CDataCenter&)>& save)
{
    QTemporaryDir dir(qEnvironmentVariable("SOLVEK_BENCH_DIR", QDir::tempPath()) +
                      QStringLiteral("/settings-XXXXXX"));
    const QString path = makeSettings(dir.path(), state.range(0), state.range(0) ? 500 : 10);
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
            QStringList keys = onDisk.mid(0, 49);
            keys << QStringLiteral("svpczsjz_new%1_.pdf_1").arg(round++);
            return std::optional<QStringList>(keys);
        });
    });
}

} // namespace

// 0: a small file (the settings and one list of 10); then the largest size accepted.
BENCHMARK(settingSave)
    ->Arg(0)
    ->Arg(CDataCenter::kMaxSettingsBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(listSave)
    ->Arg(0)
    ->Arg(CDataCenter::kMaxSettingsBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
