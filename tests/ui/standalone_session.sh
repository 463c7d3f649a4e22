# Shared steps of the end-to-end checks that drive the real standalone application: sourced, not
# run. A private X server (Xvfb), a private JACK server on the dummy backend, a private home
# folder; the application started, clicked and dragged with real X input (xdotool), photographed,
# recorded from its JACK ports, and closed the way a user does. Every wait is on a condition with
# a generous deadline, so a slow machine only makes a check slower.
#
#   source standalone_session.sh
#   session_require Xvfb jackd xdotool ...   # exits 77 (skipped) naming what is missing
#   session_begin <playback ports>           # X and JACK up, HOME private, cleanup on exit
#   app_start <binary>                       # window up, editor corner in ox, oy
#   click X Y / drag X Y DX DY               # editor coordinates
#   shot / region_changed / region_steady    # pictures of editor regions, compared
#   recording <file> <seconds> <action> <ports...>, loudest_peak <file>
#   app_quit <x11-close-window binary>
# A script elsewhere in the tree sources it by a path relative to its own location.

work="$(mktemp -d)"
xvfb_pid=""
jack_pid=""
app_pid=""
window_id=""
ox=0
oy=0

session_cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    if [ -n "${VANTORIA_E2E_KEEP:-}" ]; then
        echo "work folder kept: $work" >&2
    else
        rm -rf "$work"
    fi
}
trap session_cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    # What the screen showed, for a look at a kept work folder.
    [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null || true
    [ -f "$work/app.log" ] && { echo "--- application output:" >&2; cat "$work/app.log" >&2; }
    exit 1
}

# Skips the check (exit status 77, which CTest reports as skipped) when a program is missing.
session_require() {
    local missing=()
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 || missing+=("$program")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "SKIPPED: this check needs ${missing[*]} (not installed)"
        exit 77
    fi
}

# Polls a command until it succeeds: wait_until <tenths of a second> <command...>.
wait_until() {
    local tenths="$1"
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

session_begin() { # <number of JACK playback ports>
    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config"
    export XDG_DATA_HOME="$HOME/.local/share"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

    local display=""
    for offset in $(seq 0 40); do
        local n=$(( 100 + ($$ + offset * 11) % 400 ))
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

    # A JACK server of our own, never started by a client on its own.
    export JACK_DEFAULT_SERVER="vantoria-e2e-$$"
    export JACK_NO_START_SERVER=1
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -P "$1" -C 0 >"$work/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 1 100); do
        jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "$jack_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/jackd.log" >&2
    fail "the private JACK server did not start"
}

window_line() { xwininfo -root -tree 2>/dev/null | grep -E '"Vantoria"' | grep -v ' 128x128+' | head -n 1 || true; }
has_port() { jack_lsp 2>/dev/null | grep -qx "$1"; }

# Pixels of exactly one colour in a screen region: colour_count '#RRGGBB' WxH+X+Y (screen).
colour_count() {
    local n
    n="$(import -window root -crop "$2" +repage png:- 2>/dev/null \
        | convert png:- -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:)"
    printf '%.0f' "${n:-0}"
}
logo_painted() { [ "$(colour_count '#FF4A57' "140x24+$(( ox + 18 ))+$(( oy + 14 ))")" -gt 300 ]; }

app_start() { # <binary> [arguments...]: sets app_pid, window_id, ox, oy
    "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    local line=""
    for _ in $(seq 1 600); do
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended before showing its window"
        line="$(window_line)"
        [ -n "$line" ] && break
        sleep 0.1
    done
    [ -n "$line" ] || fail "no window named Vantoria appeared within 60 s"
    window_id="$(awk '{ print $1 }' <<<"$line")"
    wait_until 300 has_port 'Vantoria:out_1' || fail "the application did not join JACK"
    # The editor fills the window's client area under the wrapper's bar, framed by equal borders.
    local info x y w h
    info="$(xwininfo -id "$window_id")"
    x="$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")"
    y="$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")"
    w="$(awk '/Width:/ { print $2 }' <<<"$info")"
    h="$(awk '/Height:/ { print $2 }' <<<"$info")"
    local border=$(( (w - 1180) / 2 ))
    ox=$(( x + border ))
    oy=$(( y + h - 912 - border ))
    echo "window $window_id ${w}x${h}+$x+$y, editor at $ox,$oy"
    wait_until 300 logo_painted || fail "the window was not painted where its geometry puts the editor"
}

app_quit() { # <x11-close-window binary>
    "$1" "$window_id"
    # Quitting saves the state and leaves JACK; a busy machine can make that take a while.
    wait_until 600 eval '! kill -0 "$app_pid" 2>/dev/null' || fail "the application did not quit within 60 s"
    set +e
    wait "$app_pid"
    local status=$?
    set -e
    app_pid=""
    [ "$status" -eq 0 ] || fail "the application ended with status $status"
}

# Real pointer input at editor coordinates; --sync waits until the pointer is there.
click() {
    xdotool mousemove --sync "$(( ox + $1 ))" "$(( oy + $2 ))"
    xdotool click 1
}
drag() { # x y dx dy: press, move in small steps, release
    xdotool mousemove --sync "$(( ox + $1 ))" "$(( oy + $2 ))"
    xdotool mousedown 1
    local steps=12
    for i in $(seq 1 "$steps"); do
        xdotool mousemove --sync "$(( ox + $1 + $3 * i / steps ))" "$(( oy + $2 + $4 * i / steps ))"
    done
    xdotool mouseup 1
}

# Pop-up menus (a combo box's list) are windows of their own. menu_open_from X Y clicks at editor
# coordinates and waits for the new window; menu_choose I N then clicks item I (from 1) of its N
# equal rows. JUCE reads the menu's button state by polling and ignores a release in the menu's
# first quarter second, so the press is held as a hand does and repeated until the menu closes.
menu_id=""
top_windows() { xwininfo -root -children 2>/dev/null | grep -oE '^ +0x[0-9a-f]+' | tr -d ' ' | sort; }
new_viewable_window() {
    top_windows | comm -13 "$work/windows-before.txt" - | while read -r id; do
        xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && { echo "$id"; break; }
    done
}
menu_appeared() { menu_id="$(new_viewable_window)"; [ -n "$menu_id" ]; }
menu_viewable() { xwininfo -id "$menu_id" 2>/dev/null | grep -q 'IsViewable'; }
menu_open_from() {
    top_windows >"$work/windows-before.txt"
    click "$1" "$2"
    wait_until 300 menu_appeared || fail "no menu opened from the control at $1, $2"
    local info
    info="$(xwininfo -id "$menu_id")"
    menu_x="$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")"
    menu_y="$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")"
    menu_w="$(awk '/Width:/ { print $2 }' <<<"$info")"
    menu_h="$(awk '/Height:/ { print $2 }' <<<"$info")"
    echo "menu ${menu_w}x${menu_h}+$menu_x+$menu_y"
}
menu_choose() { # <item, from 1> <number of items>
    local x=$(( menu_x + menu_w / 2 )) y=$(( menu_y + menu_h * (2 * $1 - 1) / (2 * $2) ))
    # The menu highlights the item under the pointer when its timer next looks (20 times a second,
    # later on a busy machine); a release before that chooses nothing. So the pointer is moved onto
    # the item, nudged until the row is drawn highlighted (an item highlighted from the start never
    # changes: that wait ends by its deadline), and only then pressed.
    import -window root -crop "$(( menu_w - 8 ))x3+$(( menu_x + 4 ))+$(( y - 1 ))" +repage "$work/item-before.png"
    xdotool mousemove --sync "$x" "$y"
    local nudge=0
    item_lit() {
        nudge=$(( 1 - nudge ))
        xdotool mousemove --sync "$(( x + nudge ))" "$y"
        import -window root -crop "$(( menu_w - 8 ))x3+$(( menu_x + 4 ))+$(( y - 1 ))" +repage "$work/item-now.png"
        [ "$(differing "$work/item-before.png" "$work/item-now.png")" -gt 10 ]
    }
    wait_until 50 item_lit || true
    for _ in $(seq 1 20); do
        xdotool mousedown 1
        sleep 0.1 # a hand's press: the menu polls the button
        xdotool mouseup 1
        wait_until 30 eval '! menu_viewable' && return 0
    done
    fail "the menu did not take the click on item $1"
}

# Opens a combo box's menu at X Y, chooses item I of N and waits for the effect (a command); on a
# busy machine a menu can close without taking the choice, so the whole gesture is tried again.
choose_until() { # x y item count <command...>
    local x="$1" y="$2" item="$3" count="$4"
    shift 4
    for _ in 1 2 3; do
        menu_open_from "$x" "$y"
        menu_choose "$item" "$count"
        wait_until 300 "$@" && return 0
    done
    return 1
}

# A region of the editor to a file: shot <file> x y w h (editor coordinates).
shot() { import -window root -crop "$4x$5+$(( ox + $2 ))+$(( oy + $3 ))" +repage "$1"; }
differing() { # pixels that differ between two pictures of one size
    local n
    n="$(compare -metric AE "$1" "$2" null: 2>&1 || true)"
    printf '%.0f' "${n%% *}"
}
region_changed() { # <reference file> <at least this many pixels> x y w h
    shot "$work/now.png" "$3" "$4" "$5" "$6"
    [ "$(differing "$1" "$work/now.png")" -ge "$2" ]
}
region_differs_less() { # <reference file> <fewer than this many pixels> x y w h
    shot "$work/now.png" "$3" "$4" "$5" "$6"
    [ "$(differing "$1" "$work/now.png")" -lt "$2" ]
}

# Waits until a region has stopped changing (a moving playhead, a repaint still on its way) and
# leaves its picture in a file: region_steady <file> x y w h. Steady is the same pixels in ten
# looks in a row, a second or more: longer than a step of any playing pattern.
region_steady() {
    local file="$1" same=0
    shift
    shot "$file" "$@"
    for _ in $(seq 1 300); do
        sleep 0.1
        shot "$work/steady-now.png" "$@"
        if [ "$(differing "$file" "$work/steady-now.png")" -eq 0 ]; then
            same=$(( same + 1 ))
            [ "$same" -ge 10 ] && return 0
        else
            same=0
            cp "$work/steady-now.png" "$file"
        fi
    done
    return 1
}

# Records JACK ports while an action runs: recording <file> <seconds> <action> <ports...>. The
# recorder is connected to every port before the action starts.
recording() {
    local file="$1" seconds="$2" action="$3"
    shift 3
    jack_rec -f "$file" -d "$seconds" -b 16 "$@" >"$work/rec.log" 2>&1 &
    local rec_pid=$!
    local last="$1"
    for port in "$@"; do last="$port"; done
    connected() { jack_lsp -c "$last" 2>/dev/null | grep -q '^ '; }
    wait_until 300 connected || { kill "$rec_pid" 2>/dev/null; fail "the recorder did not connect to $last"; }
    eval "$action"
    wait "$rec_pid" || fail "could not record the JACK output: $(cat "$work/rec.log")"
}

# Records while an action runs until the loudest channel's peak is above a threshold, the action
# repeated with each new recording: listen_until <tries after the first> <file> <seconds> <action>
# <threshold> <ports...>. A click can wait its turn on a busy machine past a recording's end, so
# one silent recording is not yet an answer. Sets heard_peak to the last recording's peak; the
# caller judges it.
listen_until() {
    local tries="$1" file="$2" seconds="$3" action="$4" threshold="$5"
    shift 5
    local ports=("$@")
    heard_peak=0
    heard_once() {
        recording "$file" "$seconds" "$action" "${ports[@]}"
        heard_peak="$(loudest_peak "$file")"
        above "$heard_peak" "$threshold"
    }
    wait_until "$tries" heard_once || true
}

# Largest absolute sample of each channel of a WAV file (0..1), one line per channel.
channel_peaks() {
    python3 - "$1" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    channels = w.getnchannels()
    width = w.getsampwidth()
    frames = w.getnframes()
    data = w.readframes(frames)
fmt, scale = ("h", 32768.0) if width == 2 else ("i", 2147483648.0)
values = struct.unpack("<%d%s" % (frames * channels, fmt), data[: frames * channels * width])
for c in range(channels):
    print("%.5f" % (max((abs(v) for v in values[c::channels]), default=0) / scale))
PY
}
loudest_peak() { channel_peaks "$1" | sort -g | tail -n 1; } # the loudest channel's peak
above() { python3 -c "import sys; sys.exit(0 if float('$1') > float('$2') else 1)"; }
settings_file() { find "$HOME" -name '*.settings' | head -n 1; }
