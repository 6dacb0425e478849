#!/usr/bin/env bash
# How far behind the clock a 1080p broadcast reaches the RTMP server, the engine of two builds side
# by side (an earlier one, BASE, and NEW), in one run and in turns, in five conditions:
#   pinned  the process on one core beside BUSY busy loops (a weak machine)
#   busy    busy loops on every core, the process not pinned (a busy machine)
#   free    the machine to itself
#   stall3, stall8  free, the whole process stopped 3 s and 8 s ten seconds in
# A line of figures per broadcast (bench/stream_delay.cpp says what they are), and for the stalls
# a line of the delay before and after. Both builds run the same stream_delay source: copy it (and
# tests/support/ServerDelay.h) into BASE's tree first when BASE is older than it.
#
#   bench/stream_delay_compare.sh BASE_BUILD NEW_BUILD [SECONDS] [BUSY] [ROUNDS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib/common.sh"
BASE=$(cd "$1" && pwd) NEW=$(cd "$2" && pwd) SECS=${3:-40} BUSY=${4:-3} ROUNDS=${5:-1}
for build in "$BASE" "$NEW"; do
  cmake --build "$build" --parallel "${SOLVEK_JOBS:-4}" --target stream_delay >/dev/null
done
engine_bench_room
cd "$XDG_RUNTIME_DIR"
for round in $(seq "$ROUNDS"); do
  for place in pinned busy free stall3 stall8; do
    for build in "$BASE" "$NEW"; do
      case $place in
        pinned) args=(--pinned --busy "$BUSY") ;;
        busy) args=(--busy "$(nproc)") ;;
        free) args=() ;;
        stall3) args=(--stall-ms 3000 --stall-at 10) ;;
        stall8) args=(--stall-ms 8000 --stall-at 10) ;;
      esac
      name=new
      [ "$build" = "$BASE" ] && name=base
      "$build/bench/stream_delay" --seconds "$SECS" "${args[@]}" | grep -E '^(stream delay|stall|FAIL)' |
        sed "s/^/$name $place: /"
    done
  done
done
