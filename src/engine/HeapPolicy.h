#pragma once
// How the program's heap is kept: the arenas set as the program's library loads, before any thread
// of it (or of Qt or libobs) allocates; the thresholds for large blocks as the first broadcast
// starts.
//
// Every broadcast's encoders, output and workers allocate on threads of their own, many of them at
// once while an earlier broadcast ends beside a new one. Left to itself the allocator gives such
// threads a limited number of arenas (eight a core) and past that makes threads share them, the
// window thread's own (the main arena) among them: the window then waits for that lock while a
// worker holds it, and a worker allocating a block mapped on its own makes a system call under it.
// Each arena also keeps the buffers of ended broadcasts, and the allocator raises its thresholds
// as large blocks come and go, so the resident size climbed broadcast after broadcast.
// So:
// - every thread keeps an arena of its own (the main arena stays the window thread's alone); an
//   arena a thread left behind goes to the next new thread;
// - from the first broadcast on, blocks from kMapThreshold up (frames, encoder pictures, packets
//   of keyframes) get a mapping of their own, given back to the system as they are freed, on the
//   freeing thread, and an arena's free top past kTrimThreshold goes back as it is freed. Not
//   before: start-up allocates and frees many large blocks once, and mapping each of them on its
//   own made the main window come up 150-200 ms later.
// Nothing ever walks the whole heap for it (a trim holds each arena's lock for its whole walk).
#include <cstddef>

namespace HeapPolicy
{
constexpr int kArenaLimit = 4096;            // more threads than a program ever has
constexpr int kMapThreshold = 256 << 10;     // bytes
constexpr int kTrimThreshold = 128 << 10;    // bytes

// Whether the arena setting was taken (set when the library loaded).
bool applied();
// The thresholds for large blocks, from the first broadcast on (once; later calls do nothing).
// False when the allocator refused them.
bool bindLargeBlocks();
} // namespace HeapPolicy
