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

export JACK_DEFAULT_SERVER="vantoria-play-$$"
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

#------------------------------------------------------------------------------
# First launch: Play, Generate, hear it, Undo, close.
start_app
screenshot="$work/first.png"
import -window root "$screenshot"
# The title's red sits at the top left of the editor where the geometry says it is.
red="$(convert "$screenshot" -crop "140x24+$(( ox + 18 ))+$(( oy + 14 ))" +repage -fill black +opaque '#FF4A57' \
        -fill white -opaque '#FF4A57' -format '%[fx:round(mean*w*h)]' info:)"
[ "$red" -gt 300 ] || fail "the editor is not where the window's geometry puts it ($red logo pixels)"

grid_shot() { # the step grid's track rows (strip at 10, 486; grid at 14, 44) -> file
    sleep 0.5
    import -window root -crop "1132x200+$(( ox + 24 ))+$(( oy + 530 ))" +repage "$1"
}
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

grid_shot "$work/grid-start.png"
click 225 31                 # Play (198, 16, 54 x 30)
click $(( 10 + 1016 )) $(( 486 + 400 ))   # Generate (strip at 10, 486; button at 968, 388, 96 x 24)
jack_rec -f "$work/out.wav" -d 2 -b 16 Vantoria:out_1 Vantoria:out_2 >"$work/rec.log" 2>&1 \
    || fail "could not record the JACK output: $(cat "$work/rec.log")"
peak="$(peak_of "$work/out.wav")"
echo "output peak after Play and Generate: $peak"
python3 -c "import sys; sys.exit(0 if float('$peak') > 0.01 else 1)" || fail "the output is silent (peak $peak)"

click 225 31                 # Play again: stopped, the grid shows no playhead
grid_shot "$work/grid-generated.png"
changed="$(differing "$work/grid-start.png" "$work/grid-generated.png")"
echo "grid pixels changed by Generate: $changed"
[ "${changed%%.*}" -gt 1000 ] || fail "Generate did not change the pattern on screen"

click 515 31                 # Undo (488, 16, 54 x 30)
grid_shot "$work/grid-undone.png"
left="$(differing "$work/grid-start.png" "$work/grid-undone.png")"
echo "grid pixels still differing after Undo: $left"
# A few hundred edge pixels of the last playhead column may be left by the screen's partial
# repaints; the steps themselves (tens of thousands of pixels) must all be back.
[ "${left%%.*}" -lt 1000 ] || fail "Undo did not bring the pattern back on screen"
quit_app
first="$("$dump" "$(settings_file)")" || fail "state-dump could not read the first saved state"
echo "$first"
grep -qx 'words-differing-from-fresh 0' <<<"$first" \
    || fail "Undo did not bring back the 896 start pattern words"
defaults="$("$dump" --defaults)"
[ "$(grep '^sound' <<<"$first")" != "$(grep '^sound' <<<"$defaults")" ] \
    || fail "the first launch did not start with a fresh sound"

#------------------------------------------------------------------------------
# Second launch: the restored state stays as it was.
start_app
quit_app
second="$("$dump" "$(settings_file)")" || fail "state-dump could not read the second saved state"
echo "$second"
[ "$(grep '^patterns' <<<"$first")" = "$(grep '^patterns' <<<"$second")" ] || fail "the patterns did not come back"
[ "$(grep '^sound' <<<"$first")" = "$(grep '^sound' <<<"$second")" ] \
    || fail "the second launch changed the restored sound"
echo "played, generated, undone, restored"
