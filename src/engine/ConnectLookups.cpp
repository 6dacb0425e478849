#include "engine/ConnectLookups.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{
using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

// The definition that comes after this library's: the C library's, or a preloaded one's.
GetAddrInfo nextGetAddrInfo()
{
    static const GetAddrInfo next = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

// An address written out: the C library answers it without asking anyone.
bool numeric(const char* node)
{
    unsigned char address[sizeof(in6_addr)];
    return !node || ::inet_pton(AF_INET, node, address) == 1 || ::inet_pton(AF_INET6, node, address) == 1;
}

// Set on the threads that ask the resolver for a waiting caller: what they ask goes straight on.
thread_local bool askingForAnother = false;

// The first thread of the process (the window's): what it asks must be answered there and then.
bool onMainThread()
{
    return ::syscall(SYS_gettid) == ::getpid();
}

bool onConnectThread()
{
    char name[17] = {};
    if (::prctl(PR_GET_NAME, name) != 0)
        return false;
    return std::strncmp(name, ConnectLookups::kConnectThreadName, sizeof(ConnectLookups::kConnectThreadName) - 1) ==
           0;
}

// One lookup, shared by the connect thread that asked and the thread that asks the resolver.
struct Lookup {
    std::string node;
    std::string service;
    bool hasNode = false;
    bool hasService = false;
    bool hasHints = false;
    addrinfo hints = {};
    bool done = false;      // the resolver answered
    bool abandoned = false; // the connect thread stopped waiting: the answer is freed where it comes
    int result = EAI_AGAIN;
    int error = 0; // errno beside EAI_SYSTEM
    addrinfo* list = nullptr;
};

// The waits of connect threads, and the cuts that end them.
struct Waits {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned cuts = 0;
    bool ended = false; // the quit's last cut: every later lookup fails at once
    int waiting = 0;
};

Waits& waits()
{
    static Waits* const instance = new Waits; // never destroyed: lookup threads may outlive main
    return *instance;
}

void resolve(const std::shared_ptr<Lookup>& lookup)
{
    ::pthread_setname_np(::pthread_self(), "name lookup");
    askingForAnother = true;
    addrinfo* list = nullptr;
    const GetAddrInfo next = nextGetAddrInfo();
    const int result = next ? next(lookup->hasNode ? lookup->node.c_str() : nullptr,
                                   lookup->hasService ? lookup->service.c_str() : nullptr,
                                   lookup->hasHints ? &lookup->hints : nullptr, &list)
                            : EAI_SYSTEM;
    const int error = errno;
    Waits& w = waits();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (lookup->abandoned) {
        if (result == 0 && list)
            ::freeaddrinfo(list);
        return;
    }
    lookup->done = true;
    lookup->result = result;
    lookup->error = error;
    lookup->list = result == 0 ? list : nullptr;
    w.changed.notify_all();
}

int lookUpUntilCut(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->hasNode = node != nullptr;
    lookup->hasService = service != nullptr;
    if (node)
        lookup->node = node;
    if (service)
        lookup->service = service;
    if (hints) {
        // Only these may be set in hints; the rest must be zero and null.
        lookup->hasHints = true;
        lookup->hints.ai_flags = hints->ai_flags;
        lookup->hints.ai_family = hints->ai_family;
        lookup->hints.ai_socktype = hints->ai_socktype;
        lookup->hints.ai_protocol = hints->ai_protocol;
    }
    Waits& w = waits();
    std::unique_lock<std::mutex> lock(w.mutex);
    if (w.ended) {
        *res = nullptr;
        return EAI_AGAIN;
    }
    const bool connectThread = onConnectThread(); // cutShort() ends only these waits
    const unsigned cut = w.cuts;
    try {
        std::thread([lookup] { resolve(lookup); }).detach();
    } catch (const std::system_error&) {
        lock.unlock();
        const GetAddrInfo next = nextGetAddrInfo();
        return next ? next(node, service, hints, res) : EAI_SYSTEM; // no thread: as the C library does
    }
    ++w.waiting;
    w.changed.wait(lock, [&] { return lookup->done || w.ended || (connectThread && w.cuts != cut); });
    --w.waiting;
    if (!lookup->done) {
        lookup->abandoned = true;
        *res = nullptr;
        return EAI_AGAIN;
    }
    *res = lookup->list;
    lookup->list = nullptr;
    errno = lookup->error;
    return lookup->result;
}
} // namespace

namespace ConnectLookups
{
void cutShort()
{
    Waits& w = waits();
    std::lock_guard<std::mutex> lock(w.mutex);
    ++w.cuts;
    w.changed.notify_all();
}

void endAll()
{
    Waits& w = waits();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.ended = true;
    w.changed.notify_all();
}

int waiting()
{
    Waits& w = waits();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.waiting;
}
} // namespace ConnectLookups

// Takes the place of the C library's for the whole process (see the header).
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* __restrict node,
                                                                  const char* __restrict service,
                                                                  const addrinfo* __restrict hints,
                                                                  addrinfo** __restrict res)
{
    if (!numeric(node) && !askingForAnother && (!onMainThread() || onConnectThread()))
        return lookUpUntilCut(node, service, hints, res);
    const GetAddrInfo next = nextGetAddrInfo();
    if (!next) {
        errno = ENOSYS;
        return EAI_SYSTEM;
    }
    return next(node, service, hints, res);
}
