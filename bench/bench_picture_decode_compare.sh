#!/usr/bin/env bash
# bench_picture_decode built from two revisions of the decoder, run in one session:
#   bench/bench_picture_decode_compare.sh [BASE] [benchmark options...]   (BASE default: main)
# BASE is taken with `git archive` into a folder of its own and built with this worktree's
# benchmark source and picture fixtures (tests/support/PictureBytes.h), so both binaries decode the
# same pictures and only the decoder differs. The two then run in turn, twice each, pinned to the
# same cores (BENCH_CPUS, default 4-7); the load average is printed beside the figures. A picture
# one of them refuses shows as an error row. Not part of the test suite.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"

BASE=${1:-main}
shift || true
CPUS=${BENCH_CPUS:-4-7}
JOBS=${SOLVEK_JOBS:-3}
BUILD=${SOLVEK_BENCH_BUILD_DIR:-$ROOT/build-bench}
BASE_DIR=${SOLVEK_BENCH_BASE_DIR:-$ROOT/build-bench-base}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" --parallel "$JOBS" --target bench_picture_decode >/dev/null

rm -rf "$BASE_DIR/src"
mkdir -p "$BASE_DIR/src"
git -C "$ROOT" archive "$BASE" | tar -x -C "$BASE_DIR/src"
cp "$ROOT/bench/bench_picture_decode.cpp" "$BASE_DIR/src/bench/"
cp "$ROOT/tests/support/PictureBytes.h" "$BASE_DIR/src/tests/support/"
cmake -S "$BASE_DIR/src" -B "$BASE_DIR/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BASE_DIR/build" --parallel "$JOBS" --target bench_picture_decode >/dev/null

export QT_QPA_PLATFORM=offscreen
private_runtime_dir
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
for round in 1 2; do
  for side in base new; do
    bin="$BUILD/bench/bench_picture_decode"
    [ "$side" = base ] && bin="$BASE_DIR/build/bench/bench_picture_decode"
    echo "== $side ($([ "$side" = base ] && echo "$BASE" || git -C "$ROOT" rev-parse --short HEAD)), round $round, load $(cut -d' ' -f1-3 /proc/loadavg)"
    taskset -c "$CPUS" "$bin" "$@" 2>&1 | grep -E "^BM_|error"
  done
done
