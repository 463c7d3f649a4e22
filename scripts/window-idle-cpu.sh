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

source "$root/tests/ui/standalone_session.sh"
session_require Xvfb xdpyinfo xwininfo jackd jack_lsp jack_rec xdotool import convert python3

session_begin 4
"$closer" --prepare
app_start "$app"
click 225 31                 # Play (198, 16, 54 x 30)
# The pointer leaves the window: no hover repaints in the figure.
xdotool mousemove 1399 999
# Left alone a moment first: the figure is the window at rest, not its first repaints.
sleep 3

recording "$work/out.wav" 1 true Vantoria:out_1 Vantoria:out_2

perf_pid=""
if [ "${PERF:-0}" = 1 ]; then
    VANTORIA_E2E_KEEP=1 # the session's cleanup keeps the work folder and names it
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

app_quit "$closer"
