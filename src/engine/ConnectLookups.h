#pragma once
// libobs' RTMP output looks its server's name up itself, with getaddrinfo on its connect thread,
// and a stop or a release of that output, and libobs' own shut-down, wait for the thread. The
// system's resolver may block inside the process for as long as it takes (a name service module,
// nscd, the system's resolver service, a name server that never answers): nothing can call such a
// lookup off from outside, and a quit would wait for it.
//
// Qt's web requests look their host's name up on Qt's own lookup threads, and Qt waits for those
// threads as the application object is destroyed: a quit would wait for those lookups as well.
//
// So the program answers getaddrinfo itself: this library defines the function, and it comes before
// the C library in the process's search order, so every call in the process lands here. A name (not
// an address written out) asked for on any thread but the process's first (libobs' connect threads,
// Qt's lookup threads, the program's own) is looked up on a thread of its own ("name lookup"), and
// the caller waits for its answer, or for the cut that ends its wait: cutShort() for libobs'
// connect threads, endAll() for everyone. A cut ends the wait with EAI_AGAIN, as a failed resolver
// would: the connection or the request fails, the output reports its stop and can be ended and
// released, libobs and Qt can shut down. The lookup itself goes on, on its thread that nobody waits
// for or joins, and its answer is freed there. The first thread (the window's), and an address, go
// straight to the C library, with nothing added.

namespace ConnectLookups
{
// What the kernel keeps of the name libobs gives an RTMP output's connect thread
// ("rtmp-stream: connect_thread", cut to 15 characters).
inline constexpr char kConnectThreadName[] = "rtmp-stream: co";

// Every connect thread waiting for a lookup now stops waiting (EAI_AGAIN); lookups begun later go
// as usual. For the quit.
void cutShort();
// The quit's last cut, once everything the quit itself sends is done: every lookup waiting now stops
// waiting (EAI_AGAIN), and every later one off the first thread fails at once.
void endAll();
// Threads waiting for a lookup now.
int waiting();
} // namespace ConnectLookups
