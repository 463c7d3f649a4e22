#!/usr/bin/env bash
# The Kick page played by real X input: on a private X server (Xvfb) and a private JACK server
# (dummy backend) the standalone is started once and closed (it saves a fresh sound), then
# started again on that sound. The Kick tab is clicked, layer A's source box is opened and
# another source chosen from its menu, and layer A's Decay knob is dragged: the saved state must
# show the new source and a new decay, and the layer's preview on screen must have changed. With
# the sequencer stopped the output is silent until "Trigger" is clicked; then the kick sounds.
#   standalone_kick_page.sh <Vantoria binary> <x11-close-window binary> <state-dump binary> [shots folder]
set -euo pipefail

app="$1"
closer="$2"
dump="$3"
shots="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/standalone_session.sh"
session_require Xvfb xdpyinfo xwininfo jackd jack_lsp jack_rec xdotool import convert compare python3

param_of() { # dump output, parameter ID -> plain value
    awk -v id="$2" '$1 == "param" && $2 == id { print $3 }' <<<"$1"
}

editor_shot() { # name: the whole editor into the work folder (and the shots folder when given)
    shot "$work/$1.png" 0 0 1180 912
    [ -n "$shots" ] && cp "$work/$1.png" "$shots/" || true
}

session_begin 4
"$closer" --prepare

#------------------------------------------------------------------------------
# First launch: a fresh sound is drawn; closing saves it.
app_start "$app"
app_quit "$closer"
before="$("$dump" "$(settings_file)")" || fail "state-dump could not read the first saved state"
type_before="$(param_of "$before" kA_type)"
decay_before="$(param_of "$before" kA_decay)"
[ -n "$type_before" ] && [ -n "$decay_before" ] || fail "the dump names no kA_type or kA_decay"
echo "layer A source $type_before, decay $decay_before"

# Noise (item 4) unless the layer already plays Noise, then Oscillator (item 2).
if [ "${type_before%%.*}" = "3" ]; then item=2; want=1; else item=4; want=3; fi

#------------------------------------------------------------------------------
# Second launch: the same sound, restored.
app_start "$app"
click 79 84                      # the Kick tab (10 + 145 * 0, 70; 139 x 28), the page shown first
region_steady "$work/page.png" 10 104 1160 372 || fail "the Kick page did not settle on screen"
editor_shot kick-before
# Layer A's preview: page 10, 104; section 234, 270; 230 x 88.
preview=(244 374 230 88)
shot "$work/preview-before.png" "${preview[@]}"

# Layer A's source box: page (10, 104) + section (14 + 98, 36), 130 x 24; its menu (a window of
# its own) lists the four sources. The saved state says whether the choice was taken, so a box
# that looks the same after three tries is left to that check.
source_box=(122 140 130 24)
shot "$work/source-before.png" "${source_box[@]}"
choose_until 187 152 "$item" 4 region_changed "$work/source-before.png" 20 "${source_box[@]}" || true
editor_shot source-chosen

# Layer A's Decay knob: the third of the grid (14 + 136, 84 in the section), 68 x 80; dragged up.
drag $(( 10 + 14 + 136 + 34 )) $(( 104 + 84 + 48 )) 0 -72
wait_until 300 region_changed "$work/preview-before.png" 201 "${preview[@]}" || true
editor_shot knob-moved
shot "$work/preview-after.png" "${preview[@]}"
changed="$(differing "$work/preview-before.png" "$work/preview-after.png")"
echo "preview pixels changed: $changed"
[ "$changed" -gt 200 ] || fail "layer A's preview did not change on screen"

# Stopped, the deck is silent; Trigger (section 520, 258; 120 x 28) plays the kick.
recording "$work/quiet.wav" 1 true Vantoria:out_1 Vantoria:out_2
quiet="$(loudest_peak "$work/quiet.wav")"
echo "output peak before Trigger: $quiet"
above 0.001 "$quiet" || fail "the stopped deck is not silent ($quiet)"
# Trigger pressed up to three times in all while the recording stays silent.
listen_until 2 "$work/kick.wav" 2 "click $(( 10 + 520 + 60 )) $(( 104 + 258 + 14 ))" 0.01 Vantoria:out_1 Vantoria:out_2
peak="$heard_peak"
echo "output peak after Trigger: $peak"
above "$peak" 0.01 || fail "Trigger played nothing (peak $peak)"
app_quit "$closer"

after="$("$dump" "$(settings_file)")" || fail "state-dump could not read the second saved state"
type_after="$(param_of "$after" kA_type)"
decay_after="$(param_of "$after" kA_decay)"
echo "layer A source $type_after, decay $decay_after"
[ "${type_after%%.*}" = "$want" ] || fail "the source box did not set layer A's source to $want"
python3 -c "import sys; sys.exit(0 if float('$decay_after') > float('$decay_before') + 0.01 else 1)" \
    || fail "dragging the Decay knob up did not raise kA_decay ($decay_before -> $decay_after)"
echo "source chosen, knob moved, preview changed, kick heard"
