#!/usr/bin/env bash
# How far behind the clock a 1080p broadcast reaches the RTMP server, the engine's encoder beside
# libobs' own x264 encoder (the engine's before), in one run and in turns: pinned to one core beside
# BUSY busy loops (a weak or busy machine), then (free) on all cores without them. A line of figures
# per broadcast (bench/stream_delay.cpp says what they are).
#
#   bench/stream_delay_compare.sh BUILD_DIR [SECONDS] [BUSY] [ROUNDS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib/common.sh"
BUILD=$(cd "$1" && pwd) SECS=${2:-40} BUSY=${3:-3} ROUNDS=${4:-1}
cmake --build "$BUILD" --parallel "${SOLVEK_JOBS:-4}" --target stream_delay >/dev/null
engine_bench_room
cd "$XDG_RUNTIME_DIR"
for round in $(seq "$ROUNDS"); do
  for place in pinned free; do
    for encoder in obs_x264 solvek_x264; do
      if [ "$place" = pinned ]; then
        args=(--pinned --busy "$BUSY")
      else
        args=()
      fi
      "$BUILD/bench/stream_delay" --seconds "$SECS" --encoder "$encoder" "${args[@]}" | grep -E '^(stream delay|FAIL)'
    done
  done
done
