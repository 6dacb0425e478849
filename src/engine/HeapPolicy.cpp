#include "engine/HeapPolicy.h"

#include <malloc.h>

namespace
{
// The allocator decides how many arenas it may make the first time it makes more than eight
// (later settings of the limit are not read), so this runs as the library loads.
bool applyHeapPolicy()
{
    const bool arenas = mallopt(M_ARENA_MAX, HeapPolicy::kArenaLimit) == 1;
    const bool mapped = mallopt(M_MMAP_THRESHOLD, HeapPolicy::kMapThreshold) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, HeapPolicy::kTrimThreshold) == 1;
    return arenas && mapped && trimmed;
}

const bool g_applied = applyHeapPolicy();
} // namespace

bool HeapPolicy::applied()
{
    return g_applied;
}
