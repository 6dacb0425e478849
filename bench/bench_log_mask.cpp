// What masking a frame for the log costs (solvek::loggable, on the thread that logs it: chat frames
// on the window's thread), for frames a viewer may send beside a frame of plain words, row by row
// in one run:
//   - plain words, a room frame as the service sends it (JSON carried in a JSON string), a frame
//     full of credentials;
//   - text where every place may start a credential's name: "a.b." over and over, "a-a-",
//     "a%5Fa%5F", "token_" glued over and over;
//   - ordinary text of the same kind: dates, addresses, version lists, hyphenated words;
//   - what the newer rules read: XML tags, form parts, escaped quotes nested deep, \u escapes,
//     unclosed JSON under a credential's name, separators over and over.
// Each frame is 2 KB (loggable reads 2 KB of any frame). The mask/ rows give the same texts at
// 2 KB and 64 KB straight to the mask (maskCredentials), which reads all of them: a cost linear in
// the length shows as 32 times the 2 KB row.
//
// With --baseline=PATH (or SOLVEK_BASELINE_LIB) the program's library of another build, for example
// the main branch's build/src/libsolvekapp.so, is loaded beside this one and its loggable runs the
// same frames: "old" rows beside "new" rows in the same run.
//
//     cmake --build build --target bench_log_mask
//     build/bench/bench_log_mask --baseline=/path/to/old/build/src/libsolvekapp.so
#include "core/CredentialMask.h"
#include "core/NetUtils.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace
{

using Loggable = QByteArray (*)(const QByteArray&);

struct Row {
    const char* name;
    QByteArray piece; // repeated to the frame's length
};

QByteArray repeatedTo(const QByteArray& piece, int bytes)
{
    QByteArray out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes)
        out += piece;
    out.truncate(bytes);
    return out;
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> all = {
        {"plain words", "viewers in the room say hello to the host and ask about the next song "},
        {"chinese words", QByteArray("观众在直播间里发言，主播看得见。")},
        {"room frame",
         R"({"room_id":10086,"elems":[{"type":2,"data":"{\"card_name\":\"c\",\"insert_id\":\"im1\",)"
         R"(\"msg_type\":\"speak\",\"content\":{\"content\":\"hi\"}}"}]} )"},
        {"credentials",
         R"({"token":"T1","api_key":"K2","md5_sign":"S3","password":"P4"} a=1&sig=S5&x_auth=A6 )"},
        {"a.b.", "a.b."},
        {"a-a-", "a-a-"},
        {"a%5Fa%5F", "a%5Fa%5F"},
        {"token_", "token_"},
        {"dates", "2024-05-01 12:30:45, "},
        {"addresses", "10.0.0.1:8080 192.168.1.20/24 fe80::1 "},
        {"version lists", "v1.2.3-rc.1, 4.5.6-beta.2, "},
        {"hyphenated words", "well-known state-of-the-art up-to-date "},
        {"xml tags", "<a><b.c-d>"},
        {"form parts", "form-data; name=\"a\"\r\n"},
        {"escaped quotes", "\\\\\\\"token\\\\\\\":"},
        {"unicode escapes", "\\u0070\\u0061"},
        {"unclosed objects", "\"token\":{\"a\":["},
        {"separators", "=:"},
        {"sig words", "signal design assign "},
    };
    return all;
}

Loggable loadBaseline(const std::string& path)
{
    // Its own symbols first, so its loggable calls its own mask.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!lib)
        return nullptr;
    return reinterpret_cast<Loggable>(dlsym(lib, "_ZN6solvek8loggableERK10QByteArray"));
}

void runLoggable(benchmark::State& state, Loggable loggable, const Row& row)
{
    const QByteArray frame = repeatedTo(row.piece, 2048);
    for (auto _ : state) {
        QByteArray out = loggable(frame);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
}

void runMask(benchmark::State& state, const Row& row, int bytes)
{
    const QString text = QString::fromUtf8(repeatedTo(row.piece, bytes));
    for (auto _ : state) {
        QString t = text;
        solvek::maskCredentials(t);
        benchmark::DoNotOptimize(t.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

int main(int argc, char** argv)
{
    std::string baselinePath = qEnvironmentVariable("SOLVEK_BASELINE_LIB").toStdString();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--baseline=", 11) == 0)
            baselinePath = argv[i] + 11;
        else
            args.push_back(argv[i]);
    }
    Loggable old = nullptr;
    if (!baselinePath.empty()) {
        old = loadBaseline(baselinePath);
        if (!old) {
            std::fprintf(stderr, "bench_log_mask: cannot load the baseline %s: %s\n", baselinePath.c_str(),
                         dlerror());
            return 1;
        }
    }
    for (const Row& row : rows()) {
        benchmark::RegisterBenchmark((std::string("loggable/new/") + row.name).c_str(),
                                     [&row](benchmark::State& s) { runLoggable(s, &solvek::loggable, row); })
            ->Unit(benchmark::kMicrosecond);
        if (old)
            benchmark::RegisterBenchmark((std::string("loggable/old/") + row.name).c_str(),
                                         [&row, old](benchmark::State& s) { runLoggable(s, old, row); })
                ->Unit(benchmark::kMicrosecond);
    }
    for (const Row& row : rows()) {
        for (const int bytes : {2048, 65536})
            benchmark::RegisterBenchmark(
                (std::string("mask/") + std::to_string(bytes / 1024) + "KB/" + row.name).c_str(),
                [&row, bytes](benchmark::State& s) { runMask(s, row, bytes); })
                ->Unit(benchmark::kMicrosecond);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
