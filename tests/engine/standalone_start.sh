#!/usr/bin/env bash
# Starts the standalone application on a private X server (Xvfb) and a private JACK server (the
# dummy backend) with a private home folder, no sound card and no MIDI device; waits for its
# window, checks that it joined JACK under its own name ("Vantoria:out_1", the name users patch
# by), takes a screenshot, closes the window the way a user does (a WM_DELETE_WINDOW message) and
# checks that the application ends cleanly, in time, having saved its state.
#   standalone_start.sh <Vantoria binary> <x11-close-window binary> [screenshot.png]
set -euo pipefail

app="$1"
closer="$2"
shot="${3:-}"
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

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# A display number nobody uses: start at a number derived from our process id and move on
# while the server does not come up.
display=""
for offset in $(seq 0 40); do
    n=$(( 100 + ($$ + offset) % 400 ))
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1400x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then
            display=":$n"
            break
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
if [ -z "$display" ]; then
    echo "no X server could be started" >&2
    exit 1
fi
export DISPLAY="$display"
"$closer" --prepare

# A JACK server of our own, never started by a client on its own.
export JACK_DEFAULT_SERVER="vantoria-test-$$"
export JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -P 4 -C 0 >"$work/jackd.log" 2>&1 &
jack_pid=$!
jack_up=""
for _ in $(seq 1 100); do
    if jack_lsp >/dev/null 2>&1; then
        jack_up=1
        break
    fi
    kill -0 "$jack_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$jack_up" ]; then
    echo "the private JACK server did not start:" >&2
    cat "$work/jackd.log" >&2
    exit 1
fi

"$app" >"$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 300); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "the application ended before showing its window:" >&2
        cat "$work/app.log" >&2
        exit 1
    fi
    window="$(xwininfo -root -tree 2>/dev/null | grep -E '"Vantoria"' | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "no window named Vantoria appeared within 30 s" >&2
    exit 1
fi
window_id="$(echo "$window" | awk '{ print $1 }')"

# The wrapper creates its window before it holds the editor (JUCE's first size is 128 x 128) and
# sizes it to the editor moments later: wait until the window is mapped and its place and size
# have stayed the same over a few looks, so the line below reports the window the user sees.
settled=""
previous=""
steady=0
for _ in $(seq 1 200); do
    if xwininfo -id "$window_id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        current="$(xwininfo -root -tree 2>/dev/null | grep -E "^ *$window_id " | head -n 1 || true)"
        if [ -n "$current" ] && [ "$current" = "$previous" ]; then
            steady=$(( steady + 1 ))
        else
            steady=0
        fi
        previous="$current"
        if [ "$steady" -ge 3 ]; then
            settled="$current"
            break
        fi
    fi
    sleep 0.1
done
if [ -z "$settled" ]; then
    echo "the window did not settle on a size within 20 s (last seen: $previous)" >&2
    exit 1
fi
window="$settled"
echo "window: $window"

# With no sound card and no saved device the wrapper opens JACK; its client carries our name.
ports=""
for _ in $(seq 1 100); do
    ports="$(jack_lsp 2>/dev/null | grep -v '^system:' || true)"
    [ -n "$ports" ] && break
    sleep 0.1
done
echo "JACK ports: $(echo $ports)"
if ! grep -qx 'Vantoria:out_1' <<<"$ports" || grep -q '^JUCEJack:' <<<"$ports"; then
    echo "the application did not join JACK as \"Vantoria\" (ports: $(echo $ports))" >&2
    exit 1
fi

# Let it paint, then photograph the whole screen.
sleep 2
if [ -n "$shot" ]; then
    import -window root "$shot"
    echo "screenshot: $shot"
fi

"$closer" "$window_id"
for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    echo "the application did not quit within 10 s" >&2
    exit 1
fi
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
if [ "$status" -ne 0 ]; then
    echo "the application ended with status $status:" >&2
    cat "$work/app.log" >&2
    exit 1
fi

# On the way out the wrapper saved the processor's state blob in its own settings file.
settings="$(find "$HOME" -name '*.settings' | head -n 1)"
if [ -z "$settings" ] || ! grep -q 'filterState' "$settings"; then
    echo "the wrapper did not save the processor's state on quitting" >&2
    exit 1
fi
echo "state saved in $settings"
echo "quit cleanly"
