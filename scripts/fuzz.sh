#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a short budget each:
#   scripts/fuzz.sh BUILD_FOLDER [SECONDS_PER_TARGET]
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>, never written) plus
# what earlier runs found (BUILD_FOLDER/fuzz-corpus/<target>). A crash, a hang or a sanitizer
# report fails the run and leaves the input in BUILD_FOLDER/fuzz-artifacts/. Prints, per target,
# the executions, the corpus size and the crashes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: scripts/fuzz.sh BUILD_FOLDER [SECONDS_PER_TARGET]}"
seconds="${2:-25}"
targets=(fuzz_state_blob fuzz_preset_import fuzz_qsp fuzz_audio_file)

mkdir -p "$build/fuzz-artifacts"
failed=0
summary=()
for t in "${targets[@]}"; do
    found="$build/fuzz-corpus/$t"
    mkdir -p "$found"
    log="$build/fuzz-artifacts/$t.log"
    rm -f "$build/fuzz-artifacts/$t-"*
    status=0
    # The sanitizers stop at the first report; leaks are not checked (JUCE's runtime lives to exit).
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" \
        "$found" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
    corpus=$(grep -Eo 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    # libFuzzer names what it keeps by kind: crash-, leak-, timeout- and oom- inputs are failures,
    # slow-unit- ones only the slowest input so far (a loaded machine makes many).
    crashes=$(find "$build/fuzz-artifacts" \( -name "$t-crash-*" -o -name "$t-leak-*" -o -name "$t-timeout-*" -o -name "$t-oom-*" \) | wc -l)
    slow=$(find "$build/fuzz-artifacts" -name "$t-slow-unit-*" | wc -l)
    summary+=("$t: ${runs:-?} executions, corpus ${corpus:-?} (inputs/bytes), $crashes crashes, $slow slow inputs kept, exit $status")
    if [ "$status" -ne 0 ]; then
        failed=1
        tail -40 "$log"
    fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
