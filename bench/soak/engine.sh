#!/usr/bin/env bash
# Broadcast engine drill: OPS random operations on the real engine (start, pause, resume, stop, a
# refused address, video resets, a held frame, a held handshake, the RTMP server killed and back, a
# pause as the server dies), back to back, with a busy thread per core. Prints the seed first, the
# calls that held the window's thread longest (wall, CPU, run-queue and blocked time) and one line
# of figures ("soak engine ops=.. seed=.. ... longest_blocked_ms=.. libobs_allocs_at_exit=..");
# exits non-zero when a broadcast did not reach the server, an event did not match the operations, a
# paused or stopped broadcast reached the server again, the window's thread was blocked more than
# 100 ms in one call, or it crashed. Replay a failure with its seed.
#
#   bench/soak/engine.sh BUILD_DIR OUT_DIR [OPS] [drill options, e.g. --seed S]   (2000 by default)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/scripts/lib/common.sh"
mkdir -p "$1" "$2"
BUILD=$(cd "$1" && pwd) OUT=$(cd "$2" && pwd) OPS=${3:-2000}
shift $(($# < 3 ? $# : 3))
cmake -S "$ROOT" -B "$BUILD" -DBUILD_TESTING=ON >/dev/null
cmake --build "$BUILD" --parallel "${SOLVEK_JOBS:-$(nproc)}" --target soak_engine
engine_bench_room "$OUT/xvfb.log" 1280x720x24
cd "$OUT"
"$BUILD/bench/soak/soak_engine" --ops "$OPS" "$@"
