# Shared helpers for scripts/test and scripts/demo (sourced).
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
PY=/usr/bin/python3

# tree_moving PID: how far process PID and everything it started have got (their threads' time on
# a core and waiting for one, the bytes they read and wrote); a process waiting for a core of a
# loaded machine moves, one stuck on a lock or a pipe does not. Empty once it is gone.
tree_moving() {
  local todo=("$1") pid files=()
  [ -d "/proc/$1" ] || return 0
  while [ ${#todo[@]} -gt 0 ]; do
    pid=${todo[0]}
    todo=("${todo[@]:1}")
    files+=("/proc/$pid/io" /proc/"$pid"/task/*/schedstat)
    # shellcheck disable=SC2207
    todo+=($(cat /proc/"$pid"/task/*/children 2>/dev/null))
  done
  cat "${files[@]}" 2>/dev/null | awk '/^[rw]char:/ { s += $2; next } NF == 3 { s += $1 + $2 } END { printf "%.0f\n", s }'
}

# wait_while_moving PID STILL_S CMD...: runs CMD every 0.2 s until it succeeds (0) or process PID
# has stood still STILL_S seconds (1); ends at once (1) when PID is gone.
wait_while_moving() {
  local pid=$1 still_s=$2 last="" now since=$SECONDS
  shift 2
  until "$@"; do
    now=$(tree_moving "$pid")
    [ -n "$now" ] || return 1
    if [ "$now" != "$last" ]; then
      last=$now
      since=$SECONDS
    elif [ $((SECONDS - since)) -ge "$still_s" ]; then
      return 1
    fi
    sleep 0.2
  done
}

# start_xvfb [LOG [WxHxD]]: starts a private Xvfb on a free display (1920x1080x24 unless given),
# exports DISPLAY and XVFB_PID. A loaded machine slows its start down: the wait goes on while it
# moves. An Xvfb that ended before it said its display (two servers starting at once may reach
# for the same one) is started again, twice at most; what it said is printed when none started.
start_xvfb() {
  local log=${1:-/dev/null} screen=${2:-1920x1080x24} attempt
  for attempt in 1 2 3; do
    exec 3<> <(:)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp >"$log" 2>&1 &
    XVFB_PID=$!
    XVFB_DISPLAY=""
    wait_while_moving "$XVFB_PID" 20 _xvfb_said_display || true
    exec 3<&-
    [ -z "$XVFB_DISPLAY" ] && [ -d "/proc/$XVFB_PID" ] && break # alive but stood still
    [ -n "$XVFB_DISPLAY" ] && break
    wait "$XVFB_PID" 2>/dev/null || true
  done
  if [ -z "$XVFB_DISPLAY" ]; then
    echo "Xvfb did not start (attempt $attempt):" >&2
    [ -f "$log" ] && tail -n 5 "$log" >&2
    stop_xvfb
    return 1
  fi
  export DISPLAY=":$XVFB_DISPLAY"
  export XVFB_PID
}

# Reads the display number Xvfb writes to descriptor 3 once it accepts connections.
_xvfb_said_display() {
  local d=""
  read -r -t 0.5 d <&3 || true
  [ -n "$d" ] && XVFB_DISPLAY=$d
  [ -n "$XVFB_DISPLAY" ]
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# end_marked_processes MARK: ends every process (but this shell and its parents) whose environment
# holds SOLVEK_TEST_RUN=MARK, what a stopped test run left behind: SIGTERM, and SIGKILL to what is
# still there 2 s later.
end_marked_processes() {
  "$PY" - "$1" "$$" <<'PY'
import os, signal, sys, time
wanted = b"SOLVEK_TEST_RUN=" + sys.argv[1].encode()
spared = {os.getpid(), int(sys.argv[2])}
pid = int(sys.argv[2])
while pid > 1:  # the shell's parents, who may carry the mark too
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            pid = int(f.read().rsplit(b")", 1)[1].split()[1])
    except OSError:
        break
    spared.add(pid)
def marked():
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in spared:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found
deadline = time.monotonic() + 2
for sig in (signal.SIGTERM, signal.SIGKILL):
    left = marked()
    if not left:
        break
    print(f"test run: ending {len(left)} process(es) it left behind", file=sys.stderr)
    for p in left:
        try:
            os.kill(p, sig)
        except OSError:
            pass
    while marked() and time.monotonic() < deadline:
        time.sleep(0.1)
PY
}

# private_runtime_dir: a 0700 XDG_RUNTIME_DIR keeps Qt quiet.
private_runtime_dir() {
  local d
  d=$(mktemp -d /tmp/solvek-xdg.XXXXXX)
  chmod 700 "$d"
  export XDG_RUNTIME_DIR="$d"
}

# engine_bench_room [LOG [SCREEN]]: what an engine bench runs in: a private runtime folder, no sound
# server, a virtual screen (1920x1080 unless SCREEN says otherwise; its log in LOG, by default in
# the runtime folder), both gone when the bench ends.
engine_bench_room() {
  private_runtime_dir
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/no-sound-server" LP_NUM_THREADS=${LP_NUM_THREADS:-2}
  start_xvfb "${1:-$XDG_RUNTIME_DIR/xvfb.log}" "${2:-1920x1080x24}"
  trap 'stop_xvfb; rm -rf "$XDG_RUNTIME_DIR"' EXIT
}

configure_and_build() {
  local build_dir=$1; shift
  cmake -S "$ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$build_dir" --parallel "${SOLVEK_JOBS:-$(nproc)}"
}

# start_rtmp WORKDIR: a private nginx with the RTMP module on a free loopback port, application
# "live", recording every stream under WORKDIR/rec. Exports RTMP_URL (rtmp://127.0.0.1:PORT/live)
# and RTMP_PID. One process (no master/worker split), so stop_rtmp ends it by its id.
# listens_on PID PORT: whether process PID itself holds a listening TCP socket on PORT.
listens_on() {
  "$PY" - "$1" "$2" <<'PY'
import os, sys
pid, port = sys.argv[1], int(sys.argv[2])
own = set()
for fd in os.listdir(f"/proc/{pid}/fd"):
    try:
        target = os.readlink(f"/proc/{pid}/fd/{fd}")
    except OSError:
        continue
    if target.startswith("socket:["):
        own.add(target[8:-1])
with open(f"/proc/{pid}/net/tcp") as table:
    for row in table.readlines()[1:]:
        f = row.split()
        if int(f[1].split(":")[1], 16) == port and f[3] == "0A" and f[9] in own:
            sys.exit(0)
sys.exit(1)
PY
}

start_rtmp() {
  local work=$1 port conf attempt
  mkdir -p "$work/logs" "$work/rec"
  chmod 0755 "$work"
  chmod 0777 "$work/rec"
  conf="$work/nginx.conf"
  # A port free when asked can be taken by another process before nginx binds it: nginx then
  # ends, and another port is tried (a connection alone could reach that other process).
  for attempt in 1 2 3 4 5; do
    port=$("$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    cat >"$conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/logs/error.log info;
events { worker_connections 128; }
rtmp { server { listen 127.0.0.1:$port; chunk_size 4096;
  application live { live on; record all; record_path $work/rec; record_unique on;
    allow publish 127.0.0.1; deny publish all; allow play 127.0.0.1; deny play all; } } }
CONF
    /usr/sbin/nginx -p "$work" -c "$conf" -e "$work/logs/error.log" &
    RTMP_PID=$!
    # Until it listens, for as long as it moves.
    if wait_while_moving "$RTMP_PID" 20 listens_on "$RTMP_PID" "$port"; then
      export RTMP_URL="rtmp://127.0.0.1:$port/live" RTMP_PID
      return 0
    fi
    stop_rtmp
  done
  echo "nginx-rtmp did not start (see $work/logs/error.log)" >&2
  return 1
}

stop_rtmp() {
  if [ -n "${RTMP_PID:-}" ]; then
    kill "$RTMP_PID" 2>/dev/null || true
    wait "$RTMP_PID" 2>/dev/null || true
    RTMP_PID=""
  fi
}
