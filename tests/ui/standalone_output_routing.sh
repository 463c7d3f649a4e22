#!/usr/bin/env bash
# Output routing of the real standalone application on a JACK device with four outputs, driven by
# real X input. At the first start only playback 1 + 2 are in use and the cue is off. With deck A
# cued on the Live page and the pattern playing, the gear is clicked and "playback_3 +
# playback_4" chosen in the settings panel's CUE OUT box: the application's outputs 3 and 4 are
# then connected to playback 3 and 4 and carry the cue, outputs 1 and 2 the main mix. Switching
# deck A's Cue off silences 3 + 4 only (so they carry the cue, not a copy of the main mix).
# Quit and started again (the live mix and deck A's Cue are part of the saved state), the
# application comes back with the same routing: outputs 3 + 4 are connected and carry the cue,
# and the panel's CUE OUT box shows the pair again.
#   standalone_output_routing.sh <Vantoria binary> <x11-close-window binary>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/standalone_session.sh"
session_require Xvfb xdpyinfo xwininfo jackd jack_lsp jack_rec xdotool import convert compare python3

app="$1"
closer="$2"

session_begin 4
"$closer" --prepare

# Editor coordinates. The top bar: Play (198, 16, 54 x 30), the gear (1148, 20, 22 x 22). The
# settings panel sits under the gear at 754, 50; its CUE OUT box at (100, 126, 300, 28) in it,
# the note under the boxes at (100, 158, 300, 18). Tab 7 (Live) at 1025, 70; deck A's panel at
# the page area's left (10, 104), its Cue button at (16, 318, 128, 28). The cue carries the cued
# decks while the live mix is on.
play=(225 31)
gear=(1159 31)
cue_box=(854 176 300 28)
cue_note=(854 208 300 18)
tab_live=(1094 84)
cue_a=(90 436)
live_on=(482 153)             # the live mix's on button at (424, 32, 96, 34) in the page

connected_to() { jack_lsp -c "$1" 2>/dev/null | grep -qx "   $2"; }
peaks_of_outputs() { # <file> -> "p1 p2 p3 p4"
    channel_peaks "$1" | tr '\n' ' '
}
nth() { cut -d' ' -f"$1" <<<"$2"; }

open_settings() {
    shot "$work/panel-closed.png" 754 50 420 160
    click "${gear[@]}"
    wait_until 300 region_changed "$work/panel-closed.png" 5000 754 50 420 160 || fail "the gear did not open the settings"
}
close_settings() {
    shot "$work/panel-open.png" 754 50 420 160
    xdotool key Escape
    wait_until 300 region_changed "$work/panel-open.png" 5000 754 50 420 160 || fail "Escape did not close the settings"
}

#------------------------------------------------------------------------------
app_start "$app"
connected_to Vantoria:out_1 system:playback_1 || fail "output 1 is not connected to playback 1 at the first start"
connected_to Vantoria:out_3 system:playback_3 && fail "output 3 is already in use at the first start (the cue should be off)"

# The live mix on, deck A cued, the pattern playing.
shot "$work/page-before.png" 10 104 1160 372
click "${tab_live[@]}"
wait_until 300 region_changed "$work/page-before.png" 2000 10 104 1160 372 || fail "the Live tab did not show its page"
shot "$work/live-off.png" 434 136 96 34
click "${live_on[@]}"
wait_until 300 region_changed "$work/live-off.png" 300 434 136 96 34 || fail "the live mix's button did not light"
shot "$work/cue-off.png" 26 422 128 28
click "${cue_a[@]}"
wait_until 300 region_changed "$work/cue-off.png" 500 26 422 128 28 || fail "deck A's Cue button did not light"
click "${play[@]}"

open_settings
shot "$work/cue-box-off.png" "${cue_box[@]}"
shot "$work/note-off.png" "${cue_note[@]}"
choose_until $(( cue_box[0] + 150 )) $(( cue_box[1] + 14 )) 2 2 connected_to Vantoria:out_3 system:playback_3 \
    || fail "choosing the cue pair did not connect output 3 to playback 3"
[ "$menu_h" -gt 30 ] && [ "$menu_h" -lt 120 ] || fail "the CUE OUT menu is ${menu_h} px high: not the two items Off and the second pair"
connected_to Vantoria:out_4 system:playback_4 || fail "output 4 is not connected to playback 4"
connected_to Vantoria:out_1 system:playback_1 || fail "output 1 lost playback 1"
wait_until 300 region_changed "$work/cue-box-off.png" 100 "${cue_box[@]}" || fail "the CUE OUT box does not show the chosen pair"
# The note lights up in the glow colour once the audio callback routes the cue.
note_lit() { [ "$(colour_count_fuzz '#FF5E67' 20% "${cue_note[2]}x${cue_note[3]}+$(( ox + cue_note[0] ))+$(( oy + cue_note[1] ))")" -gt 40 ]; }
colour_count_fuzz() {
    local n
    n="$(import -window root -crop "$3" +repage png:- \
        | convert png:- -fuzz "$2" -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:)"
    printf '%.0f' "$n"
}
wait_until 300 note_lit || fail "the note under the boxes does not light up for a routed cue"
shot "$work/cue-box-chosen.png" "${cue_box[@]}"
import -window root "$work/routed.png"
close_settings

ports=(Vantoria:out_1 Vantoria:out_2 Vantoria:out_3 Vantoria:out_4)
all_outputs_sound() { # <file> <when, for the messages>: two seconds of all four outputs
    recording "$1" 2 true "${ports[@]}"
    local p
    p="$(peaks_of_outputs "$1")"
    echo "peaks of outputs 1-4, $2: $p"
    for c in 1 2 3 4; do
        above "$(nth $c "$p")" 0.1 || fail "output $c is silent $2 (peaks $p)"
    done
}
all_outputs_sound "$work/routed.wav" "with deck A cued to 3 + 4"

# The cue follows deck A's Cue button, the main mix does not.
shot "$work/cue-on.png" 26 422 128 28
click "${cue_a[@]}"
wait_until 300 region_changed "$work/cue-on.png" 500 26 422 128 28 || fail "deck A's Cue button did not go dark"
recording "$work/uncued.wav" 2 true "${ports[@]}"
p="$(peaks_of_outputs "$work/uncued.wav")"
echo "peaks of outputs 1-4, nothing cued: $p"
above "$(nth 1 "$p")" 0.1 && above "$(nth 2 "$p")" 0.1 || fail "the main mix left outputs 1 + 2 (peaks $p)"
above 0.001 "$(nth 3 "$p")" && above 0.001 "$(nth 4 "$p")" || fail "outputs 3 + 4 carry more than the cue (peaks $p)"
click "${cue_a[@]}"
wait_until 300 region_changed "$work/cue-off.png" 500 26 422 128 28 || fail "deck A's Cue button did not light again"
shot "$work/playing.png" 198 16 54 30
click "${play[@]}"            # stopped, so that the second start begins stopped too
wait_until 300 region_changed "$work/playing.png" 100 198 16 54 30 || fail "Play did not stop the transport"

app_quit "$closer"

#------------------------------------------------------------------------------
# The second start: the device comes back with outputs 3 + 4 for the cue.
app_start "$app"
wait_until 300 connected_to Vantoria:out_3 system:playback_3 || fail "after a restart output 3 is no longer connected to playback 3"
connected_to Vantoria:out_4 system:playback_4 || fail "after a restart output 4 is no longer connected to playback 4"
connected_to Vantoria:out_1 system:playback_1 || fail "after a restart output 1 is not on playback 1"
click "${play[@]}"
all_outputs_sound "$work/restarted.wav" "after the restart"
click "${play[@]}"

open_settings
wait_until 300 note_lit || fail "after a restart the note does not show a routed cue"
shot "$work/cue-box-again.png" "${cue_box[@]}"
same="$(differing "$work/cue-box-chosen.png" "$work/cue-box-again.png")"
off="$(differing "$work/cue-box-off.png" "$work/cue-box-again.png")"
echo "CUE OUT box after the restart: $same pixels from the chosen pair, $off from Off"
[ "$same" -lt "$off" ] && [ "$same" -lt 100 ] || fail "after a restart the CUE OUT box does not show the chosen pair"
close_settings
app_quit "$closer"
echo "cue routed to outputs 3 + 4, main on 1 + 2, kept over a restart"
