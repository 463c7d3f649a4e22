#!/usr/bin/env bash
# The standalone application's window is the program's own, not JUCE's generic list of sliders:
# started on a private X server (by tests/engine/standalone_start.sh, which also closes it the
# way a user does and checks the clean exit), photographed, and measured: a window of at least
# 1180 x 912, the window background (#040507) showing in its margins and gaps between the top bar,
# the pages and the strip (the rest is panels and controls), and the title's logo red (#FF4A57)
# filling its letters near the top left.
#   standalone_window.sh <Vantoria binary> <x11-close-window binary> [window.png]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$here/../engine/standalone_start.sh" "$1" "$2" "$work/screen.png" | tee "$work/start.log"

# xwininfo's tree line ends with the window's size and place: 1182x940+109+30.
geometry="$(grep -m1 '^window:' "$work/start.log" | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n 1)"
[ -n "$geometry" ] || { echo "no window geometry in the start log" >&2; exit 1; }
width="${geometry%%x*}"
rest="${geometry#*x}"
height="${rest%%+*}"
if [ "$width" -lt 1180 ] || [ "$height" -lt 912 ]; then
    echo "the window is ${width}x${height}, smaller than the editor's 1180x912" >&2
    exit 1
fi

convert "$work/screen.png" -crop "$geometry" +repage "$work/window.png"

count() { # pixels of exactly one colour in an image region (geometry WxH+X+Y), as an integer
    local n
    n="$(convert "$work/window.png" -crop "$2" +repage -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%[fx:round(mean*w*h)]' info:)"
    printf '%.0f' "$n"
}
background="$(count '#040507' "${width}x${height}+0+0")"
logo="$(count '#FF4A57' "400x120+0+0")"
echo "background pixels: $background, logo pixels near the top left: $logo"
if [ "$background" -lt $(( 1180 * 912 / 20 )) ]; then
    echo "less than 5% of the editor's area is the window background" >&2
    exit 1
fi
if [ "$logo" -lt 300 ]; then
    echo "the title's logo colour is missing" >&2
    exit 1
fi

if [ -n "${3:-}" ]; then
    cp "$work/window.png" "$3"
    echo "window picture: $3"
fi
