#!/usr/bin/env bash
# Installs what is needed, checks the include layers, builds everything and runs every test:
#   0. tools/check-layers: every #include of our own code points down the layers (no build needed);
#   1. the release build with warnings as errors, the whole suite (benchmarks in a short run);
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build, every unit test, and the VST3's editor
#      opened and closed in a host with leak detection on;
#   3. a ThreadSanitizer build, the concurrency tests (test suites whose name ends "Concurrency");
#   4. a clang fuzz build under AddressSanitizer + UndefinedBehaviorSanitizer, each fuzz target for
#      a short budget (FUZZ_SECONDS, 25 s by default) from its committed seeds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

echo "== include layers"
"$root/tools/check-layers/check-layers.sh" "$root"

echo "== release build"
# The options are spelled out: build/ is shared with scripts/run.sh and a developer's own settings.
"$root/scripts/build.sh" "$root/build" -DVANTORIA_WERROR=ON -DVANTORIA_BUILD_TESTS=ON -DVANTORIA_BUILD_BENCH=ON
echo "== release tests"
ctest --test-dir "$root/build" --output-on-failure --no-tests=error -j "$jobs"

echo "== address and undefined-behaviour sanitizer build"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTORIA_SANITIZE=address,undefined -DVANTORIA_BUILD_TESTS=ON -DVANTORIA_BUILD_BENCH=OFF
echo "== sanitizer tests"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure --no-tests=error -j "$jobs" -LE integration

echo "== the plug-in's editor opened and closed on screen, leaks included"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure --no-tests=error -R '^ui_vst3_editor_on_screen$'

echo "== thread sanitizer build"
"$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTORIA_SANITIZE=thread -DVANTORIA_BUILD_TESTS=ON -DVANTORIA_BUILD_BENCH=OFF
echo "== thread sanitizer tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$root/build-tsan" --output-on-failure --no-tests=error -j "$jobs" -R 'Concurrency' -LE integration

echo "== fuzz build (clang, address and undefined-behaviour sanitizers)"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTORIA_SANITIZE=address,undefined -DVANTORIA_FUZZ=ON -DVANTORIA_BUILD_TESTS=ON -DVANTORIA_BUILD_BENCH=OFF \
    --target fuzz_state_blob --target fuzz_preset_import --target fuzz_qsp --target fuzz_audio_file
echo "== fuzz runs"
"$root/scripts/fuzz.sh" "$root/build-fuzz" "${FUZZ_SECONDS:-25}"
