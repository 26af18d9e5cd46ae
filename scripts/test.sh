#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build, a build with
# AddressSanitizer + UndefinedBehaviorSanitizer (whole suite), and a build with
# ThreadSanitizer (the tests labelled "threads").
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)

# The tests never touch the user's own state: anything that falls back to the
# per-user outbox lands in a directory of this run.
XDG_STATE_HOME="$(mktemp -d)"
export XDG_STATE_HOME
trap 'rm -rf "$XDG_STATE_HOME"' EXIT

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 120

echo "== build (address + undefined sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DREHABVR_SANITIZE=address -DREHABVR_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests (address + undefined sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300

echo "== build (thread sanitizer)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DREHABVR_SANITIZE=thread -DREHABVR_BENCH=OFF >/dev/null
# Only the programs of the threaded tests: nothing else runs under this sanitizer.
cmake --build build-tsan -j "$jobs" --target threads_tests
echo "== tests (thread sanitizer, threaded tests)"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --timeout 300
