#!/usr/bin/env bash
# Offline render speed against the peers, measured in one run on one core:
#   scripts/bench-peers.sh [BUILD_DIR] [ROUNDS] [CPU]
# Each round renders, one after another and each pinned with taskset to CPU (default 3):
# Hydrogen's and LMMS's 64-bar beat (/work/shared/peers: 128 s of audio), and vantoria-render's
# default patterns for 128 s at 44.1 kHz in blocks of 512. Interleaving the programs round by
# round means a load change on the shared machine hits all of them alike. Prints each program's
# median times-real-time (128 s / CPU seconds, user + sys) and Vantoria's ratio to each peer.
# Needs hydrogen and lmms (apt-get install -y --no-install-recommends hydrogen lmms).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-5}"
cpu="${3:-3}"
peers=/work/shared/peers
render="$build/tools/vantoria-render/vantoria-render"
for tool in h2cli lmms /usr/bin/time taskset "$render"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/bench-peers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$TMPDIR"
lmmsRoot=()
[ "$(id -u)" = 0 ] && lmmsRoot=(--allowroot)

# name -> command; each writes into the scratch folder.
run() {
    case "$1" in
        hydrogen) h2cli -d alsa -s "$peers/beat64.h2song" -o "$work/h2.wav" ;;
        lmms) lmms "${lmmsRoot[@]}" render "$peers/beat64.mmp" -f wav -o "$work/lmms.wav" ;;
        vantoria) "$render" --seconds 128 --rate 44100 --block 512 --out "$work/vantoria.wav" --set run=1 ;;
    esac
}

names=(hydrogen lmms vantoria)
for name in "${names[@]}"; do run "$name" >/dev/null 2>&1; done # warm-up, not timed

for ((r = 1; r <= rounds; ++r)); do
    for name in "${names[@]}"; do
        /usr/bin/time -f '%U %S' -o "$work/t" taskset -c "$cpu" bash -c "$(declare -f run); $(declare -p peers work render lmmsRoot); run $name" >/dev/null 2>&1
        awk -v n="$name" '{ printf "%s %.3f\n", n, $1 + $2 }' "$work/t" >> "$work/times"
    done
done

median() { grep "^$1 " "$work/times" | awk '{ print $2 }' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
echo "one core (cpu $cpu), $rounds interleaved rounds, 128 s of audio each, median CPU seconds:"
for name in "${names[@]}"; do
    m="$(median "$name")"
    awk -v n="$name" -v m="$m" 'BEGIN { printf "  %-9s %7.2f s  %6.1fx real time\n", n, m, 128 / m }'
done
v="$(median vantoria)" h="$(median hydrogen)" l="$(median lmms)"
awk -v v="$v" -v h="$h" -v l="$l" 'BEGIN { printf "vantoria / lmms %.2f, vantoria / hydrogen %.2f (times real time)\n", l / v, h / v }'
