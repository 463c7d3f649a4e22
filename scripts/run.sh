#!/usr/bin/env bash
# Installs what is needed, builds the standalone application and starts it. Only the application
# is built, in build/, without touching that folder's options, so that scripts/test.sh can use the
# same folder afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" --target Vantoria_Standalone
app="$(find "$root/build/app" -type f -name Vantoria -perm -u+x -path '*Standalone*' 2>/dev/null | head -n 1)"
if [ -z "$app" ]; then
    echo "run.sh: the build did not leave a standalone application under build/app" >&2
    exit 1
fi
exec "$app" "$@"
