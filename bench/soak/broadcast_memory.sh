#!/usr/bin/env bash
# Resident memory over broadcasts: CYCLES start -> on air -> stop rounds on the real engine against
# a private RTMP server, a line per cycle (resident size, the allocator's arenas and their free
# part, libobs' allocations, threads) and one line of figures: the growth per broadcast over the
# first cycles beside the slope after them, in the same run, and libobs' allocations at exit.
#
#   bench/soak/broadcast_memory.sh BUILD_DIR [CYCLES] [options, e.g. --quality 1 --load 16]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/scripts/lib/common.sh"
BUILD=$(cd "$1" && pwd) CYCLES=${2:-50}
shift $(($# < 2 ? $# : 2))
cmake --build "$BUILD" --parallel "${SOLVEK_JOBS:-4}" --target broadcast_memory >/dev/null
engine_bench_room
cd "$XDG_RUNTIME_DIR"
"$BUILD/bench/soak/broadcast_memory" --cycles "$CYCLES" "$@"
