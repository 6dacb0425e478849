// What the program's own getaddrinfo (engine/ConnectLookups) costs a lookup, beside the C
// library's own in the same run: an ordinary caller (the program's, Qt's) goes straight through;
// libobs' connect thread has its lookup made on a thread of its own. A numeric address and a name
// from /etc/hosts, so that the resolver's own time stays small and the difference shows.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>

#include <cstdio>

namespace
{
using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

// The C library's own, whatever the process's search order finds first.
GetAddrInfo libcGetAddrInfo()
{
    static void* const libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    static const GetAddrInfo direct = libc ? reinterpret_cast<GetAddrInfo>(dlsym(libc, "getaddrinfo")) : nullptr;
    return direct;
}

void lookUp(benchmark::State& state, GetAddrInfo call, const char* name)
{
    if (!call || (call != libcGetAddrInfo() && &getaddrinfo == libcGetAddrInfo())) {
        state.SkipWithError("the program's getaddrinfo is not in place");
        return;
    }
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    for (auto _ : state) {
        addrinfo* list = nullptr;
        const int result = call(name, "1935", &hints, &list);
        if (result != 0) {
            state.SkipWithError(gai_strerror(result));
            return;
        }
        freeaddrinfo(list);
    }
}

void setThreadName(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

void BM_Lookup_Libc(benchmark::State& state, const char* name)
{
    lookUp(state, libcGetAddrInfo(), name);
}
void BM_Lookup_Program(benchmark::State& state, const char* name)
{
    lookUp(state, &getaddrinfo, name);
}
// As libobs' connect thread (its name, cut to 15 characters by the kernel).
void BM_Lookup_ProgramConnectThread(benchmark::State& state, const char* name)
{
    char previous[16] = {};
    pthread_getname_np(pthread_self(), previous, sizeof(previous));
    setThreadName("rtmp-stream: co");
    lookUp(state, &getaddrinfo, name);
    setThreadName(previous);
}
} // namespace

BENCHMARK_CAPTURE(BM_Lookup_Libc, numeric, "127.0.0.1");
BENCHMARK_CAPTURE(BM_Lookup_Program, numeric, "127.0.0.1");
BENCHMARK_CAPTURE(BM_Lookup_ProgramConnectThread, numeric, "127.0.0.1");
BENCHMARK_CAPTURE(BM_Lookup_Libc, hosts_file, "localhost");
BENCHMARK_CAPTURE(BM_Lookup_Program, hosts_file, "localhost");
BENCHMARK_CAPTURE(BM_Lookup_ProgramConnectThread, hosts_file, "localhost");

BENCHMARK_MAIN();
