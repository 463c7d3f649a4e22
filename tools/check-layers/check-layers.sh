#!/usr/bin/env bash
# Checks that every #include of our own code points down the layers:
#
#   ui          -> engine, engine/dsp, state, params, netsync, resources
#   engine      -> engine/dsp, state, params, netsync
#   state       -> params, resources
#   engine/dsp  -> (nothing of ours but itself)
#   params      -> (nothing of ours but itself)
#   netsync     -> (nothing of ours but itself, and no JUCE)
#   resources   -> (nothing of ours but itself; the generated "BinaryData.h" belongs to it)
#   app, tools, tests, bench may include anything.
#
#   tools/check-layers/check-layers.sh [ROOT]     (ROOT: the source tree, this repository by default)
#
# Prints one "file:line: ..." line per include that breaks the order and exits 1; exits 0 when
# every include is allowed. Includes are read as written: "folder/Name.h" from the tree's root,
# "./" and "../" from the including file's folder, a bare "Name.h" from the including file's folder.
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
root="$(cd "$root" && pwd)"

# The layer a path inside the tree belongs to; empty for a path that is not one of ours.
layer_of() {
    case "$1" in
        engine/dsp/*) echo "engine/dsp" ;;
        engine/*) echo "engine" ;;
        ui/*) echo "ui" ;;
        params/* | netsync/* | state/* | resources/*) echo "${1%%/*}" ;;
        app/* | tools/* | tests/* | bench/*) echo "${1%%/*}" ;;
        *) echo "" ;;
    esac
}

# What a layer may include besides itself; "*" for anything.
allowed_for() {
    case "$1" in
        ui) echo "engine engine/dsp state params netsync resources" ;;
        engine) echo "engine/dsp state params netsync" ;;
        state) echo "params resources" ;;
        engine/dsp | params | netsync | resources) echo "" ;;
        *) echo "*" ;;
    esac
}

failures=0

report() {
    echo "$1" >&2
    failures=$((failures + 1))
}

check_file() {
    local file="$1" rel="${1#"$root"/}"
    local layer allowed dir
    layer="$(layer_of "$rel")"
    allowed="$(allowed_for "$layer")"
    [ "$allowed" = "*" ] && return 0
    dir="$(dirname "$rel")"

    local number line target resolved target_layer
    while IFS=: read -r number line; do
        # The name between the quotes or the angle brackets.
        target="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*$/\1/' <<<"$line")"

        if [ "$layer" = "netsync" ] && [[ "$target" == juce_* || "$target" == */juce_* || "$target" == JuceHeader.h ]]; then
            report "$rel:$number: #include \"$target\": netsync uses no JUCE"
            continue
        fi

        case "$target" in
            BinaryData.h) resolved="resources/BinaryData.h" ;;
            ./* | ../*) resolved="$(realpath -m --relative-to="$root" "$root/$dir/$target")" ;;
            */*) resolved="$target" ;;
            *) resolved="$dir/$target" ;;
        esac

        target_layer="$(layer_of "$resolved")"
        [ -z "$target_layer" ] && continue
        [ "$target_layer" = "$layer" ] && continue

        case " $allowed " in
            *" $target_layer "*) continue ;;
        esac

        report "$rel:$number: #include \"$target\": $layer/ may include only ${allowed:-nothing of ours} besides itself (${target_layer}/ is not below it)"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" || true)
}

for folder in params netsync engine state resources ui; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r -d '' file; do
        check_file "$file"
    done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) -print0 | sort -z)
done

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) break the layer order (see the list in $0)" >&2
    exit 1
fi

echo "check-layers: every include follows the layer order"
