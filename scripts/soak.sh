#!/usr/bin/env bash
# The soak: a simulated two-hour training session at 72 frames per second, run
# headless and faster than real time (about 30 s of wall time, some 270 times
# real time, on the development machine; at most a few minutes), with a loss of focus every two to four scene minutes, the report
# server on loopback flapping between up, down and slow, and the view stream
# ticking. It checks at the end that every report arrived in order with the final
# one last, that nothing waits in the outbox, that resident memory stayed flat after
# the first ten scene minutes and that no unexpected error line was logged, and
# prints its figures. Not part of the test command.
#
#   scripts/soak.sh [BUILD_DIR] [-- OPTIONS OF rehabvr_soak]
#
# BUILD_DIR defaults to build (configured by the README's command); options such as
# --hours 0.5 or --seed 7 are passed on (rehabvr_soak --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target rehabvr_soak
work=$(mktemp -d /tmp/rehabvr-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
status=0
"$build/tests/soak/rehabvr_soak" --scenes scenes --work "$work" "$@" || status=$?
echo "soak.sh: $(( $(date +%s) - start )) s of wall time, exit status $status"
exit $status
