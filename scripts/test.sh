#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite in a build with
# AddressSanitizer + UndefinedBehaviorSanitizer (which also compiles the benchmark
# programs), and the tests labelled "threads" in a build with ThreadSanitizer; and the
# format check and clang-tidy over every source (scripts/lint.sh), beside them.
#
# The suite is not run a third time in a build without sanitizers: it would add about
# a third to the time on a small machine and find nothing the sanitized run does not.
# `./scripts/demo.sh` (and any `cmake --build build`) builds the optimised program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)

# The tests never touch the user's own state: anything that falls back to the
# per-user outbox lands in a directory of this run.
XDG_STATE_HOME="$(mktemp -d)"
export XDG_STATE_HOME
trap 'rm -rf "$XDG_STATE_HOME"' EXIT

# Mesa's software rasteriser draws on the calling thread: its worker threads (one per
# core) crash LeakSanitizer's tracer at exit on small machines, and they add nothing
# the tests look at.
export LP_NUM_THREADS=0

start=$(date +%s)
stage() { echo "== $1 (at $(( $(date +%s) - start )) s)"; }

# The lint stage (the format check and clang-tidy, scripts/lint.sh) runs beside the
# builds and tests at the lowest priority, and the command waits for it at the end. Its
# report comes after the tests'. It runs in a process group of its own (job control), so
# that a failed build or test ends it too; not in a session of its own, which would put it
# in a scheduling group of its own with as much of the processor as the builds.
stage "lint (format check and clang-tidy, beside the builds and tests)"
lint_log="$(mktemp)"
set -m
nice -n 19 ./scripts/lint.sh >"$lint_log" 2>&1 &
lint_pid=$!
set +m
trap 'kill -- -"$lint_pid" 2>/dev/null || true; rm -rf "$XDG_STATE_HOME" "$lint_log"' EXIT

# Line tables (-g1) are all the debug information a sanitizer's stack needs, and they
# compile in about three quarters of the time of full debug information.
stage "build (address + undefined sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DREHABVR_SANITIZE=address \
  -DREHABVR_BENCH=ON >/dev/null
cmake --build build-asan -j "$jobs"
stage "tests (address + undefined sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300

stage "bundled scenes (rehabvr test scenes/, docs/testing-scenes.md)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ./build-asan/apps/rehabvr test scenes/ -j "$jobs"

stage "build (thread sanitizer)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DREHABVR_SANITIZE=thread \
  -DREHABVR_BENCH=OFF >/dev/null
# Only the programs of the threaded tests: nothing else runs under this sanitizer.
cmake --build build-tsan -j "$jobs" --target threads_tests
stage "tests (thread sanitizer, threaded tests)"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --timeout 300

stage "lint (waiting for it)"
lint_status=0
wait "$lint_pid" || lint_status=$?
cat "$lint_log"
if [ "$lint_status" -ne 0 ]; then
  echo "== lint failed (status $lint_status): scripts/lint.sh repeats it, docs/contributing.md says how to fix"
  exit 1
fi
stage "done"
