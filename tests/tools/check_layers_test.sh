#!/usr/bin/env bash
# The layer check on small planted trees: a tree whose includes all point down passes, and each
# planted include that points up or sideways is caught with its file and line; the real tree passes.
#   check_layers_test.sh CHECK_SCRIPT SOURCE_ROOT
set -uo pipefail
check="$1"
source_root="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

plant() { # plant TREE FILE LINE...
    local tree="$1" file="$2"
    shift 2
    mkdir -p "$(dirname "$tree/$file")"
    printf '%s\n' "$@" >"$tree/$file"
}

# A tree where every include is allowed, including the ones that look close to a fault.
good="$work/good"
plant "$good" params/P.h '#pragma once' '#include <vector>'
plant "$good" netsync/N.cpp '#include "netsync/N.h"' '#include <sys/socket.h>'
plant "$good" engine/dsp/D.cpp '#include "engine/dsp/D.h"' '#include <juce_dsp/juce_dsp.h>'
plant "$good" state/S.cpp '#include "state/S.h"' '#include "params/P.h"' '#include "BinaryData.h"'
plant "$good" engine/E.cpp '#include "engine/E.h"' '#include "engine/dsp/D.h"' '#include "state/S.h"' \
    '#include "params/P.h"' '#include "netsync/N.h"' '#include "Local.h"'
plant "$good" ui/editor/Ed.cpp '#include "ui/controls/K.h"' '#include "engine/E.h"' '#include "resources/R.h"'
plant "$good" tests/engine/T.cpp '#include "ui/editor/Ed.h"' '#include "engine/E.h"'
plant "$good" app/A.cpp '#include "ui/editor/Ed.h"'

if ! out="$("$check" "$good" 2>&1)"; then
    fail "a tree of allowed includes was refused: $out"
fi

# file | include line | what the message must name
cases=(
    'state/S.cpp|#include "engine/BrumvaleAudioProcessor.h"|state/S.cpp:2: #include "engine/BrumvaleAudioProcessor.h"'
    'state/S.cpp|#include "../engine/E.h"|state/S.cpp:2: #include "../engine/E.h"'
    'state/S.cpp|#include "ui/editor/Ed.h"|state/S.cpp:2:'
    'engine/E.cpp|#include "ui/panels/LivePanel.h"|engine/E.cpp:2: #include "ui/panels/LivePanel.h"'
    'engine/Sub.h|#  include <ui/editor/Ed.h>|engine/Sub.h:2:'
    'engine/dsp/D.cpp|#include "engine/BrumvaleAudioProcessor.h"|engine/dsp/D.cpp:2:'
    'engine/dsp/D.cpp|#include "state/S.h"|engine/dsp/D.cpp:2:'
    'engine/dsp/D.cpp|#include "params/P.h"|engine/dsp/D.cpp:2:'
    'params/P.cpp|#include "engine/dsp/D.h"|params/P.cpp:2:'
    'params/P.cpp|#include "state/S.h"|params/P.cpp:2:'
    'netsync/N.cpp|#include "params/P.h"|netsync/N.cpp:2:'
    'netsync/N.cpp|#include <juce_core/juce_core.h>|netsync/N.cpp:2: #include "juce_core/juce_core.h": netsync uses no JUCE'
    'engine/E.cpp|#include "BinaryData.h"|engine/E.cpp:2: #include "BinaryData.h"'
)

for c in "${cases[@]}"; do
    IFS='|' read -r file line expected <<<"$c"
    tree="$work/bad$RANDOM$RANDOM"
    cp -r "$good" "$tree"
    plant "$tree" "$file" '// planted' "$line"
    out="$("$check" "$tree" 2>&1)"
    rc=$?
    if [ "$rc" -ne 1 ]; then
        fail "$file with '$line': exit $rc, expected 1"
    elif [[ "$out" != *"$expected"* ]]; then
        fail "$file with '$line': the message does not name '$expected': $out"
    elif [ "$(grep -c ': #include ' <<<"$out")" -ne 1 ]; then
        fail "$file with '$line': expected exactly one finding: $out"
    fi
    rm -rf "$tree"
done

if ! out="$("$check" "$source_root" 2>&1)"; then
    fail "the source tree breaks the layer order: $out"
fi

[ "$failed" -eq 0 ] && echo "layer check: all cases pass"
exit "$failed"
