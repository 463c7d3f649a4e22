#!/usr/bin/env bash
# Configures and builds one build folder:
#   scripts/build.sh [FOLDER] [extra cmake options...] [--target NAME]...
# Without --target everything is built. CMAKE_BUILD_PARALLEL_LEVEL caps the compile jobs on a
# shared machine; all cores otherwise.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build}"
shift || true

options=()
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --target)
            [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
            targets+=(--target "$2")
            shift 2
            ;;
        *)
            options+=("$1")
            shift
            ;;
    esac
done

jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
