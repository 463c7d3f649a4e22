#!/usr/bin/env bash
# The standalone application played by real X input: on a private X server (Xvfb) and a private
# JACK server (dummy backend) it is started, "Play" and "Generate" are clicked with xdotool, the
# output on its JACK ports is recorded and must not be silent, "Undo" is clicked, and the window
# is closed the way a user does. The saved state must hold the start patterns again (all 896
# words restored by the one Undo). Started a second time and closed, the application must have
# kept that state: the same patterns and the same sound (no fresh sound over a restored one).
#   standalone_play_generate.sh <Vantoria binary> <x11-close-window binary> <state-dump binary>
set -euo pipefail

app="$1"
closer="$2"
dump="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/standalone_session.sh"
session_require Xvfb xdpyinfo xwininfo jackd jack_lsp jack_rec xdotool import convert compare python3

session_begin 4
"$closer" --prepare

# The step grid's track rows: strip at 10, 486; grid at 14, 44.
grid=(24 530 1132 200)

# The output over two seconds is loud: a few recordings in a row, as a click can wait its turn on
# a busy machine. Leaves the last peak in $peak.
output_loud() {
    recording "$work/out.wav" 2 true Vantoria:out_1 Vantoria:out_2
    peak="$(loudest_peak "$work/out.wav")"
    above "$peak" 0.01
}

#------------------------------------------------------------------------------
# First launch: Play, Generate, hear it, Undo, close.
app_start "$app"
# The title's red sits at the top left of the editor where the geometry says it is.
red="$(colour_count '#FF4A57' "140x24+$(( ox + 18 ))+$(( oy + 14 ))")"
[ "$red" -gt 300 ] || fail "the editor is not where the window's geometry puts it ($red logo pixels)"

region_steady "$work/grid-start.png" "${grid[@]}" || fail "the step grid did not settle on screen"
click 225 31                 # Play (198, 16, 54 x 30)
click $(( 10 + 1016 )) $(( 486 + 400 ))   # Generate (strip at 10, 486; button at 968, 388, 96 x 24)
peak=0
wait_until 4 output_loud || true
echo "output peak after Play and Generate: $peak"
above "$peak" 0.01 || fail "the output is silent (peak $peak)"

click 225 31                 # Play again: stopped, the grid shows no playhead
region_steady "$work/grid-generated.png" "${grid[@]}" || fail "the step grid did not settle after Stop"
changed="$(differing "$work/grid-start.png" "$work/grid-generated.png")"
echo "grid pixels changed by Generate: $changed"
[ "$changed" -gt 1000 ] || fail "Generate did not change the pattern on screen"

click 515 31                 # Undo (488, 16, 54 x 30)
# A few hundred edge pixels of the last playhead column may be left by the screen's partial
# repaints; the steps themselves (tens of thousands of pixels) must all be back.
wait_until 300 region_differs_less "$work/grid-start.png" 1000 "${grid[@]}" || true
shot "$work/grid-undone.png" "${grid[@]}"
left="$(differing "$work/grid-start.png" "$work/grid-undone.png")"
echo "grid pixels still differing after Undo: $left"
[ "$left" -lt 1000 ] || fail "Undo did not bring the pattern back on screen"
app_quit "$closer"
first="$("$dump" "$(settings_file)")" || fail "state-dump could not read the first saved state"
echo "$first"
grep -qx 'words-differing-from-fresh 0' <<<"$first" \
    || fail "Undo did not bring back the 896 start pattern words"
defaults="$("$dump" --defaults)"
[ "$(grep '^sound' <<<"$first")" != "$(grep '^sound' <<<"$defaults")" ] \
    || fail "the first launch did not start with a fresh sound"

#------------------------------------------------------------------------------
# Second launch: the restored state stays as it was.
app_start "$app"
app_quit "$closer"
second="$("$dump" "$(settings_file)")" || fail "state-dump could not read the second saved state"
echo "$second"
[ "$(grep '^patterns' <<<"$first")" = "$(grep '^patterns' <<<"$second")" ] || fail "the patterns did not come back"
[ "$(grep '^sound' <<<"$first")" = "$(grep '^sound' <<<"$second")" ] \
    || fail "the second launch changed the restored sound"
echo "played, generated, undone, restored"
