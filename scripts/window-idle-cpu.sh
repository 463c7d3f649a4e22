#!/usr/bin/env bash
# How much of a core the standalone's window costs while the transport runs and nobody touches it.
# The real application on a private X server (Xvfb) and a private JACK server (dummy backend):
# started, "Play" clicked with xdotool, left alone for a moment, then the CPU time of each of its
# threads read from /proc/<pid>/task/*/stat over SECONDS seconds (10 by default). Prints the message
# thread's share of one core (the window: painting, the 30 Hz poller, the previews), the process
# without it (the audio callback and JACK's threads), each busy thread by name, and the X server's
# own share (where the window's pixels are put on the screen). A figure, not a pass/fail check.
#   scripts/window-idle-cpu.sh [BUILD folder (default build)] [SECONDS]
# With PERF=1 the message thread is also profiled with perf over the same span (report in the
# temporary folder, which is then kept and printed; PERF_OPTS replaces "-g", e.g. "--call-graph dwarf").
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
span="${2:-10}"
app="$build/app/Vantoria_artefacts/Release/Standalone/Vantoria"
closer="$build/tools/x11-close-window/x11-close-window"
[ -x "$app" ] || { echo "no standalone at $app (build it first)" >&2; exit 2; }
[ -x "$closer" ] || { echo "no x11-close-window at $closer (build it first)" >&2; exit 2; }

work="$(mktemp -d)"
xvfb_pid=""
jack_pid=""
app_pid=""
keep=""
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*" >&2; [ -f "$work/app.log" ] && cat "$work/app.log" >&2; exit 1; }

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

display=""
for offset in $(seq 0 40); do
    n=$(( 100 + ($$ + offset * 7) % 400 ))
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1400x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[ -n "$display" ] || fail "no X server could be started"
export DISPLAY="$display"
"$closer" --prepare

export JACK_DEFAULT_SERVER="vantoria-idle-$$"
export JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -P 4 -C 0 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 1 100); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "$jack_pid" 2>/dev/null || fail "the private JACK server did not start"
    sleep 0.1
done

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
line=""
for _ in $(seq 1 300); do
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended before showing its window"
    line="$(xwininfo -root -tree 2>/dev/null | grep -E '"Vantoria"' | head -n 1 || true)"
    [ -n "$line" ] && break
    sleep 0.1
done
[ -n "$line" ] || fail "no window named Vantoria appeared within 30 s"
window_id="$(echo "$line" | awk '{ print $1 }')"
for _ in $(seq 1 100); do
    jack_lsp 2>/dev/null | grep -qx 'Vantoria:out_1' && break
    sleep 0.1
done
jack_lsp 2>/dev/null | grep -qx 'Vantoria:out_1' || fail "the application did not join JACK"

info="$(xwininfo -id "$window_id")"
x="$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")"
y="$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")"
w="$(awk '/Width:/ { print $2 }' <<<"$info")"
h="$(awk '/Height:/ { print $2 }' <<<"$info")"
border=$(( (w - 1180) / 2 ))
ox=$(( x + border ))
oy=$(( y + h - 912 - border ))
sleep 1
xdotool mousemove "$(( ox + 225 ))" "$(( oy + 31 ))" # Play (198, 16, 54 x 30)
sleep 0.2
xdotool click 1
# The pointer leaves the window: no hover repaints in the figure.
xdotool mousemove 1399 999
sleep 3

jack_rec -f "$work/out.wav" -d 1 -b 16 Vantoria:out_1 Vantoria:out_2 >"$work/rec.log" 2>&1 || true

perf_pid=""
if [ "${PERF:-0}" = 1 ]; then
    keep=1
    # shellcheck disable=SC2086
    perf record ${PERF_OPTS:--g} -t "$app_pid" -o "$work/perf.data" -- sleep "$span" >"$work/perf.log" 2>&1 &
    perf_pid=$!
fi

python3 - "$app_pid" "$xvfb_pid" "$span" "$work/out.wav" <<'PY'
import os, struct, sys, time, wave

pid, xvfb, span, wav = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
tick = os.sysconf("SC_CLK_TCK")

def ticks(path):
    with open(path) as f:
        rest = f.read().rsplit(")", 1)[1].split()
    return int(rest[11]) + int(rest[12])  # utime + stime

def threads(p):
    out = {}
    for tid in os.listdir(f"/proc/{p}/task"):
        try:
            with open(f"/proc/{p}/task/{tid}/comm") as f:
                name = f.read().strip()
            out[int(tid)] = (name, ticks(f"/proc/{p}/task/{tid}/stat"))
        except OSError:
            pass
    return out

a, xa, t0 = threads(pid), ticks(f"/proc/{xvfb}/stat"), time.monotonic()
time.sleep(span)
b, xb, t1 = threads(pid), ticks(f"/proc/{xvfb}/stat"), time.monotonic()
seconds = t1 - t0
share = lambda d: 100.0 * d / tick / seconds

with wave.open(wav) as w:
    frames = w.readframes(w.getnframes())
values = struct.unpack("<%dh" % (len(frames) // 2), frames)
peak = max((abs(v) for v in values), default=0) / 32768.0
print(f"transport running: output peak {peak:.3f} on the JACK ports")

message = b.get(pid, ("?", 0))[1] - a.get(pid, ("?", 0))[1]
total = sum(t for _, t in b.values()) - sum(t for tid, (_, t) in a.items() if tid in b)
print(f"over {seconds:.1f} s, in % of one core:")
print(f"  message thread (the window): {share(message):.2f} %")
print(f"  the rest of the process (audio, JACK): {share(total - message):.2f} %")
print(f"  X server: {share(xb - xa):.2f} %")
for tid in sorted(b):
    used = b[tid][1] - a.get(tid, (None, 0))[1]
    if used > 0:
        print(f"    thread {tid} {b[tid][0]}: {share(used):.2f} %")
PY

if [ -n "$perf_pid" ]; then
    wait "$perf_pid" || true
    perf report -i "$work/perf.data" --no-children --sort symbol --stdio 2>/dev/null | head -n 60 >"$work/perf.txt" || true
    echo "perf report: $work/perf.txt"
fi

"$closer" "$window_id" >/dev/null 2>&1 || true
for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
