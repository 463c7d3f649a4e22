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
work="$(mktemp -d)"
xvfb_pid=""
jack_pid=""
app_pid=""

cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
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

export JACK_DEFAULT_SERVER="vantoria-kick-$$"
export JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -P 4 -C 0 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 1 100); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "$jack_pid" 2>/dev/null || fail "the private JACK server did not start"
    sleep 0.1
done

start_app() { # sets app_pid, window_id, ox, oy (the editor's top-left corner on screen)
    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    local line=""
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
    # The editor fills the window's client area under the title bar, framed by equal borders.
    local info
    info="$(xwininfo -id "$window_id")"
    local x y w h
    x="$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")"
    y="$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")"
    w="$(awk '/Width:/ { print $2 }' <<<"$info")"
    h="$(awk '/Height:/ { print $2 }' <<<"$info")"
    local border=$(( (w - 1180) / 2 ))
    ox=$(( x + border ))
    oy=$(( y + h - 912 - border ))
    echo "window $window_id ${w}x${h}+$x+$y, editor at $ox,$oy"
    sleep 1 # first paint
}

click() { # editor x, editor y
    xdotool mousemove "$(( ox + $1 ))" "$(( oy + $2 ))"
    sleep 0.2
    xdotool click 1
    sleep 0.3
}

quit_app() {
    "$closer" "$window_id"
    for _ in $(seq 1 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the application did not quit within 10 s"
    set +e
    wait "$app_pid"
    local status=$?
    set -e
    app_pid=""
    [ "$status" -eq 0 ] || fail "the application ended with status $status"
}

peak_of() { # WAV file -> largest absolute sample (0..1)
    python3 - "$1" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    n = w.getnframes() * w.getnchannels()
    width = w.getsampwidth()
    data = w.readframes(w.getnframes())
if width == 2:
    values = struct.unpack("<%dh" % n, data[: n * 2]); scale = 32768.0
else:
    values = struct.unpack("<%di" % n, data[: n * 4]); scale = 2147483648.0
print("%.5f" % (max((abs(v) for v in values), default=0) / scale))
PY
}

settings_file() { find "$HOME" -name '*.settings' | head -n 1; }


param_of() { # dump output, parameter ID -> plain value
    awk -v id="$2" '$1 == "param" && $2 == id { print $3 }' <<<"$1"
}

shot() { # name: the whole editor into the work folder (and the shots folder when given)
    sleep 0.5
    import -window root -crop "1180x912+$ox+$oy" +repage "$work/$1.png"
    [ -n "$shots" ] && cp "$work/$1.png" "$shots/" || true
}

preview_of() { # editor screenshot -> crop of layer A's preview (page 10,104; section 234,270; 230 x 88)
    convert "$1" -crop "230x88+244+374" +repage "$2"
}

silent_peak() { # seconds -> the output's peak over that time
    jack_rec -f "$work/quiet.wav" -d "$1" -b 16 Vantoria:out_1 Vantoria:out_2 >"$work/rec.log" 2>&1 \
        || fail "could not record the JACK output: $(cat "$work/rec.log")"
    peak_of "$work/quiet.wav"
}

#------------------------------------------------------------------------------
# First launch: a fresh sound is drawn; closing saves it.
start_app
quit_app
before="$("$dump" "$(settings_file)")" || fail "state-dump could not read the first saved state"
type_before="$(param_of "$before" kA_type)"
decay_before="$(param_of "$before" kA_decay)"
[ -n "$type_before" ] && [ -n "$decay_before" ] || fail "the dump names no kA_type or kA_decay"
echo "layer A source $type_before, decay $decay_before"

# Noise (item 4) unless the layer already plays Noise, then Oscillator (item 2).
if [ "${type_before%%.*}" = "3" ]; then item=2; want=1; else item=4; want=3; fi

#------------------------------------------------------------------------------
# Second launch: the same sound, restored.
start_app
click 79 84                      # the Kick tab (10 + 145 * 0, 70; 139 x 28)
shot kick-before
preview_of "$work/kick-before.png" "$work/preview-before.png"

# Layer A's source box: page (10, 104) + section (14 + 98, 36), 130 x 24. Its menu opens under the
# box, one row of 22 px per item.
click 187 152
shot menu-open
xdotool mousemove "$(( ox + 187 ))" "$(( oy + 166 + 22 * (item - 1) + 11 ))"
sleep 0.3
xdotool click 1
sleep 0.3
shot source-chosen

# Layer A's Decay knob: the third of the grid (14 + 136, 84 in the section), 68 x 80; dragged up.
kx=$(( 10 + 14 + 136 + 34 ))
ky=$(( 104 + 84 + 48 ))
xdotool mousemove "$(( ox + kx ))" "$(( oy + ky ))"
sleep 0.2
xdotool mousedown 1
for step in $(seq 1 12); do
    xdotool mousemove "$(( ox + kx ))" "$(( oy + ky - 6 * step ))"
    sleep 0.05
done
xdotool mouseup 1
sleep 0.3
shot knob-moved
preview_of "$work/knob-moved.png" "$work/preview-after.png"
changed="$(compare -metric AE "$work/preview-before.png" "$work/preview-after.png" null: 2>&1 || true)"
echo "preview pixels changed: $changed"
[ "${changed%%.*}" -gt 200 ] || fail "layer A's preview did not change on screen"

# Stopped, the deck is silent; Trigger (section 520, 258; 120 x 28) plays the kick.
quiet="$(silent_peak 1)"
echo "output peak before Trigger: $quiet"
python3 -c "import sys; sys.exit(0 if float('$quiet') < 0.001 else 1)" || fail "the stopped deck is not silent ($quiet)"
jack_rec -f "$work/kick.wav" -d 2 -b 16 Vantoria:out_1 Vantoria:out_2 >"$work/rec.log" 2>&1 &
rec_pid=$!
sleep 0.5
click $(( 10 + 520 + 60 )) $(( 104 + 258 + 14 ))
wait "$rec_pid" || fail "could not record the JACK output: $(cat "$work/rec.log")"
peak="$(peak_of "$work/kick.wav")"
echo "output peak after Trigger: $peak"
python3 -c "import sys; sys.exit(0 if float('$peak') > 0.01 else 1)" || fail "Trigger played nothing (peak $peak)"
quit_app

after="$("$dump" "$(settings_file)")" || fail "state-dump could not read the second saved state"
type_after="$(param_of "$after" kA_type)"
decay_after="$(param_of "$after" kA_decay)"
echo "layer A source $type_after, decay $decay_after"
[ "${type_after%%.*}" = "$want" ] || fail "the source box did not set layer A's source to $want"
python3 -c "import sys; sys.exit(0 if float('$decay_after') > float('$decay_before') + 0.01 else 1)" \
    || fail "dragging the Decay knob up did not raise kA_decay ($decay_before -> $decay_after)"
echo "source chosen, knob moved, preview changed, kick heard"
