#!/usr/bin/env bash
# The Sample and Master pages of the real standalone application, driven by real X input:
#  - Sample: "Load" opens the file chooser, the path of a one-second WAV (44,100 frames, three
#    tone bursts) is typed into it; the slicer view shows the waveform sliced at the bursts; "8"
#    is chosen in the Divide box and the view shows eight slices; with the
#    transport stopped the output is silent, and a click on the fourth slice auditions it (the
#    output carries sound right after the click). The saved state holds the eight markers
#    floor(j x 44100 / 8).
#  - Master: with the start pattern playing, the compressor's Threshold knob is dragged to its top
#    (no compression: the needle rests on the right of the meter) and then to its bottom: the
#    needle swings to the left half of the meter (counted in screenshots of the meter).
#   standalone_sample_master.sh <Vantoria binary> <x11-close-window binary> <state-dump binary>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/standalone_session.sh"
session_require Xvfb xdpyinfo xwininfo jackd jack_lsp jack_rec xdotool import convert compare python3

app="$1"
closer="$2"
dump="$3"

# The sample: three bursts of a 220 Hz tone at -3 dBFS (0-0.25 s, 0.35-0.6 s, 0.7-0.95 s) with
# silence between, so loading it slices it at its three onsets and only Divide gives the eight
# equal slices; the fourth of those (0.375-0.5 s) lies inside the second burst, loud from its
# first frame.
sample="$work/tone-44100.wav"
python3 - "$sample" <<'PY'
import math, struct, sys, wave
def level(i):
    t = i / 44100
    return 23000 if any(a <= t < a + 0.25 for a in (0.0, 0.35, 0.7)) else 0
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(level(i) * math.sin(2 * math.pi * 220 * i / 44100)))
                           for i in range(44100)))
PY
session_begin 2
"$closer" --prepare
cd "$work"
app_start "$app"

#------------------------------------------------------------------------------
# Sample page (tab 4 at 590, 70, 139 x 28); its section fills the page area at 10, 104.
tab_sample=(659 84)
load_button=(49 149)          # (14, 36, 70, 26) in the section
name_label=(174 140 300 26)   # (164, 36, 300, 26)
divide_box=(581 153)          # (536, 36, 70, 26)
count_label=(1046 140 110 26) # (1036, 36, 110, 26)
slicer=(24 174 1132 160)      # (14, 70, 1132, 160)

shot "$work/page-before.png" 10 104 1160 372
click "${tab_sample[@]}"
wait_until 300 region_changed "$work/page-before.png" 2000 10 104 1160 372 || fail "the Sample tab did not show its page"

shot "$work/slicer-empty.png" "${slicer[@]}"
shot "$work/name-empty.png" "${name_label[@]}"
click "${load_button[@]}"
chooser_line() { xwininfo -root -tree 2>/dev/null | grep -F '"Load a sample to slice"' | head -n 1 || true; }
chooser_open() { [ -n "$(chooser_line)" ]; }
wait_until 300 chooser_open || fail "Load did not open the file chooser"
chooser="$(chooser_line)"
geometry="$(grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' <<<"$chooser" | head -n 1)"
cw="${geometry%%x*}"; rest="${geometry#*x}"; ch="${rest%%+*}"; rest="${rest#*+}"; cx="${rest%%+*}"; cy="${rest#*+}"
echo "file chooser at $geometry"
# The chooser's file name box runs along its bottom, above the buttons.
xdotool mousemove --sync "$(( cx + cw / 2 ))" "$(( cy + ch - 63 ))"
xdotool click 1
xdotool type --delay 20 "$sample"
# The first Return takes the typed path (the chooser moves to its folder and selects the file),
# the second opens it.
xdotool key Return
xdotool key Return
chooser_gone() { [ -z "$(chooser_line)" ]; }
wait_until 300 chooser_gone || fail "the file chooser did not close after the path was entered"
wait_until 300 region_changed "$work/slicer-empty.png" 5000 "${slicer[@]}" || fail "the slicer view shows no waveform after Load"
region_changed "$work/name-empty.png" 50 "${name_label[@]}" || fail "the file name label did not change after Load"

# Divide: open the box (its menu is a window of its own) and click "8", the third of six items.
shot "$work/slicer-loaded.png" "${slicer[@]}"
shot "$work/count-loaded.png" "${count_label[@]}"
divided() { region_changed "$work/count-loaded.png" 20 "${count_label[@]}" && region_changed "$work/slicer-loaded.png" 300 "${slicer[@]}"; }
choose_until "${divide_box[@]}" 3 6 divided || fail "choosing 8 in the Divide box changed neither the markers nor the slice count"
import -window root "$work/divided.png"

# The transport is stopped: nothing sounds until a slice is clicked.
recording "$work/quiet.wav" 1 true Vantoria:out_1 Vantoria:out_2
quiet="$(loudest_peak "$work/quiet.wav")"
echo "output peak, stopped, before the click: $quiet"
above 0.001 "$quiet" || fail "the output is not silent before a slice is clicked (peak $quiet)"

# The fourth slice (of eight) lies around 7/16 of the view's width.
slice_x=$(( slicer[0] + slicer[2] * 7 / 16 ))
slice_y=$(( slicer[1] + slicer[3] / 2 ))
# Clicked up to three times in all while the recording stays silent.
listen_until 2 "$work/audition.wav" 2 "click $slice_x $slice_y" 0.05 Vantoria:out_1 Vantoria:out_2
heard="$heard_peak"
echo "output peak after clicking a slice: $heard"
above "$heard" 0.05 || fail "clicking a slice did not audition it (peak $heard)"

#------------------------------------------------------------------------------
# Master page (tab 6); the compressor section fills the page area.
tab_master=(949 84)
play=(225 31)
threshold=(468 180)           # knob at (424, 46), 68 x 80
meter=(704 150 442 230)       # (694, 46, 442, 230)

shot "$work/page-before.png" 10 104 1160 372
click "${tab_master[@]}"
wait_until 300 region_changed "$work/page-before.png" 2000 10 104 1160 372 || fail "the Master tab did not show its page"
click "${play[@]}"
# The transport starts when the click is handled: on a busy machine that can be after the first
# second's recording, so up to five seconds are recorded one at a time.
listen_until 4 "$work/playing.wav" 1 true 0.05 Vantoria:out_1 Vantoria:out_2
playing="$heard_peak"
echo "output peak while the pattern plays: $playing"
above "$playing" 0.05 || fail "Play gave no sound (peak $playing)"

# The needle's own colour, counted in the meter's left and right halves above the hub (the
# meter's pivot is at 221, 204 inside it; the needle points right at rest and left when the
# compressor pulls more than 5 dB).
needle_pixels() { # <left|right> -> pixels of the needle's colour in that half
    local x=$(( meter[0] ))
    [ "$1" = right ] && x=$(( meter[0] + 231 ))
    local n
    n="$(import -window root -crop "211x190+$(( ox + x ))+$(( oy + meter[1] ))" +repage png:- \
        | convert png:- -fuzz 12% -fill black +opaque '#FFB27A' -fill white -opaque '#FFB27A' -format '%[fx:round(mean*w*h)]' info:)"
    printf '%.0f' "$n"
}
needle_rests_right() { [ "$(needle_pixels right)" -gt 40 ] && [ "$(needle_pixels left)" -lt 10 ]; }
needle_swung_left() { [ "$(needle_pixels left)" -gt 40 ] && [ "$(needle_pixels right)" -lt 10 ]; }

drag "${threshold[@]}" 0 -300   # up: the threshold's top, 0 dB
wait_until 300 needle_rests_right \
    || fail "with the threshold at its top the needle is not at rest (left $(needle_pixels left), right $(needle_pixels right))"
shot "$work/meter-at-rest.png" "${meter[@]}"
echo "needle at rest: left $(needle_pixels left), right $(needle_pixels right)"

drag "${threshold[@]}" 0 300    # down: the threshold's bottom, -40 dB
wait_until 300 needle_swung_left \
    || fail "with the threshold at its bottom the needle did not move (left $(needle_pixels left), right $(needle_pixels right))"
shot "$work/meter-pulling.png" "${meter[@]}"
echo "needle pulling: left $(needle_pixels left), right $(needle_pixels right)"
click "${play[@]}"

app_quit "$closer"

state="$("$dump" "$(settings_file)")" || fail "state-dump could not read the saved state"
echo "$state"
grep -qx 'slicer tone-44100.wav' <<<"$state" || fail "the saved state does not hold the loaded sample"
grep -qx 'slices 0 5512 11025 16537 22050 27562 33075 38587' <<<"$state" \
    || fail "the saved slices are not the eight equal parts of 44,100 frames"
echo "loaded, divided, auditioned; the threshold moved the needle"
