#include "engine/HeapPolicy.h"

#include <malloc.h>

namespace
{
// The allocator decides how many arenas it may make the first time it makes more than eight
// (later settings of the limit are not read), so this runs as the library loads.
bool applyHeapPolicy()
{
    return mallopt(M_ARENA_MAX, HeapPolicy::kArenaLimit) == 1;
}

const bool g_applied = applyHeapPolicy();
} // namespace

bool HeapPolicy::applied()
{
    return g_applied;
}

bool HeapPolicy::bindLargeBlocks()
{
    static const bool bound = mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1 &&
                              mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return bound;
}
