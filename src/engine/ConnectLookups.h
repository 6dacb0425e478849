#pragma once
// libobs' RTMP output looks its server's name up itself, with getaddrinfo on its connect thread,
// and a stop or a release of that output, and libobs' own shut-down, wait for the thread. The
// system's resolver may block inside the process for as long as it takes (a name service module,
// nscd, the system's resolver service, a name server that never answers): nothing can call such a
// lookup off from outside, and a quit would wait for it.
//
// So the program answers getaddrinfo itself for libobs' connect threads: this library defines the
// function, and it comes before the C library in the process's search order, so libobs' calls land
// here. On a connect thread a name (not an address written out) is looked up on a thread of its
// own ("name lookup"), and the connect thread waits for its answer or for cutShort(), whichever
// comes first. A cut ends the wait with EAI_AGAIN, as a failed resolver would: the connection
// fails, the output reports its stop and can be ended and released, and libobs can shut down. The
// lookup itself goes on, on its thread that nobody waits for or joins, and its answer is freed
// there. Every other caller, and an address, goes straight to the C library, with nothing added.

namespace ConnectLookups
{
// What the kernel keeps of the name libobs gives an RTMP output's connect thread
// ("rtmp-stream: connect_thread", cut to 15 characters).
inline constexpr char kConnectThreadName[] = "rtmp-stream: co";

// Every connect thread waiting for a lookup now stops waiting (EAI_AGAIN); lookups begun later go
// as usual. For the quit.
void cutShort();
// Connect threads waiting for a lookup now.
int waiting();
} // namespace ConnectLookups
