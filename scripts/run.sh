#!/usr/bin/env bash
# Installs what is needed, builds the standalone application and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DVANTORIA_BUILD_TESTS=OFF -DVANTORIA_BUILD_BENCH=OFF
app="$(find "$root/build/app" -type f -name Vantoria -perm -u+x -path '*Standalone*' 2>/dev/null | head -n 1)"
if [ -z "$app" ]; then
    echo "The standalone application is not built yet: only the libraries and tools exist."
    exit 0
fi
exec "$app" "$@"
