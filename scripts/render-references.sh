#!/usr/bin/env bash
# Renders the comparison set of the engine into a folder, so two builds can be compared sample by
# sample with scripts/compare-wavs.py:
#   scripts/render-references.sh BUILD_DIR STATES_DIR OUT_DIR
# STATES_DIR holds one saved state per factory preset (NAME.state, as
# `make-factory-presets --state PRESET FILE` writes it). For each: 12 s at 44.1 kHz in blocks of
# 512 with the transport running (NAME.44k.wav), and 8 s at 48 kHz in blocks of 64 in the live
# mix with the crossfader centred and deck A cued (NAME.48k-live.wav, NAME.48k-live.cue.wav).
# Then the benchmark's worst case, 10 s at 48 kHz in blocks of 64 and of 512, main and cue.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR STATES_DIR OUT_DIR" >&2; exit 2; }
build="$1" states="$2" out="$3"
render="$build/tools/vantoria-render/vantoria-render"
worst="$build/tools/worst-case-render/worst-case-render"
mkdir -p "$out"
for state in "$states"/*.state; do
    s="$(basename "$state" .state)"
    "$render" --seconds 12 --rate 44100 --block 512 --out "$out/$s.44k.wav" --state "$state" --set run=1 >/dev/null
    "$render" --seconds 8 --rate 48000 --block 64 --out "$out/$s.48k-live.wav" \
        --cue-out "$out/$s.48k-live.cue.wav" --state "$state" --set run=1 --set liveOn=1 \
        --set liveXfade=0.5 --set liveA_cue=1 >/dev/null
done
for block in 64 512; do
    "$worst" --seconds 10 --block "$block" --out "$out/worst-case.$block.wav" \
        --cue-out "$out/worst-case.$block.cue.wav" >/dev/null
done
