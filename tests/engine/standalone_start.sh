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
screenshot="${3:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../ui/standalone_session.sh"
session_require Xvfb xdpyinfo xwininfo jackd jack_lsp import convert

session_begin 4
"$closer" --prepare

# The wrapper maps its window at 128 x 128 and sizes it to the editor just after; app_start waits
# past that size, for the JACK ports and for the first paint.
app_start "$app"

# The window appears before the application gives it its size: wait until it is mapped and its
# size and place have held for a second (a busy machine may take long over it), then report it.
geometry_of() { xwininfo -id "$window_id" 2>/dev/null | grep -E 'Map State|geometry' | tr '\n' ' ' || true; }
last=""
steady=0
for _ in $(seq 1 300); do
    now="$(geometry_of)"
    if [ -n "$now" ] && [ "$now" = "$last" ] && grep -q 'IsViewable' <<<"$now"; then
        steady=$(( steady + 1 ))
        [ "$steady" -ge 10 ] && break
    else
        steady=0
    fi
    last="$now"
    sleep 0.1
done
[ "$steady" -ge 10 ] || fail "the window did not settle within 30 s (last: $last)"
window="$(xwininfo -root -tree 2>/dev/null | grep -F "$window_id " | head -n 1 || true)"
echo "window: $window"

# With no sound card and no saved device the wrapper opens JACK; its client carries our name.
ports="$(jack_lsp 2>/dev/null | grep -v '^system:' || true)"
echo "JACK ports: $(echo $ports)"
if ! grep -qx 'Vantoria:out_1' <<<"$ports" || grep -q '^JUCEJack:' <<<"$ports"; then
    fail "the application did not join JACK as \"Vantoria\" (ports: $(echo $ports))"
fi

# The window has held its size for a second by now: photograph the whole screen.
if [ -n "$screenshot" ]; then
    import -window root "$screenshot"
    echo "screenshot: $screenshot"
fi

app_quit "$closer"

# On the way out the wrapper saved the processor's state blob in its own settings file.
settings="$(settings_file)"
if [ -z "$settings" ] || ! grep -q 'filterState' "$settings"; then
    fail "the wrapper did not save the processor's state on quitting"
fi
echo "state saved in $settings"
echo "quit cleanly"
