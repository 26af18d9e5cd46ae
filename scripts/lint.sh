#!/usr/bin/env bash
# Format and static checks: clang-format (.clang-format) and clang-tidy (.clang-tidy)
# over the project's own sources. scripts/test.sh runs it.
#
#   scripts/lint.sh [--build DIR] [--format-only | --tidy-only] [FILE...]
#
# Without files every C++ file tracked by git is checked; with files, just those.
# clang-tidy reads the compile database of build-lint, which this script configures
# (precompiled headers off: clang cannot read GCC's); --build DIR takes an already
# configured build directory instead. Runs one tool process per core. Exits 1 when a
# file is not formatted or clang-tidy warns, 2 when a tool is missing.
set -uo pipefail
cd "$(dirname "$0")/.."

build=""
do_format=1
do_tidy=1
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --format-only) do_tidy=0; shift ;;
    --tidy-only) do_format=0; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' | grep -v '^tests/fuzz/corpus/')
fi
jobs=$(nproc)
start=$(date +%s)

pick() {
  for tool in "$@"; do
    if command -v "$tool" >/dev/null 2>&1; then echo "$tool"; return 0; fi
  done
  return 1
}

status=0
if [ $do_format -eq 1 ]; then
  format=$(pick clang-format-16 clang-format) || { echo "lint: clang-format-16 is not installed (scripts/setup.sh)" >&2; exit 2; }
  # Each file that is not formatted prints one line.
  mapfile -t unformatted < <(printf '%s\n' "${files[@]}" |
    xargs -r -P "$jobs" -n 16 sh -c 'for f; do "$0" --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' "$format" |
    sort)
  for f in "${unformatted[@]}"; do echo "lint: not formatted: $f (fix: $format -i $f)"; done
  echo "lint: ${#unformatted[@]} of ${#files[@]} files not formatted ($(( $(date +%s) - start )) s)"
  [ ${#unformatted[@]} -eq 0 ] || status=1
fi

if [ $do_tidy -eq 1 ]; then
  tidy=$(pick clang-tidy-16 clang-tidy) || { echo "lint: clang-tidy-16 is not installed (scripts/setup.sh)" >&2; exit 2; }
  if [ -z "$build" ]; then
    build=build-lint
    # Nothing is built here: the sources need no generated file, only the configured
    # include directory (host/CMakeLists.txt) and the compile database.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DREHABVR_BENCH=ON \
      -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null || exit 2
  fi
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json (configure the build first, or give --build DIR)" >&2
    exit 2
  fi
  # Only translation units: headers are checked through the files that include them.
  # tidy_batches.py joins a few sources of one target into one file, so that the headers
  # they share are checked once (about a third of the time), and names the original
  # files in its report.
  mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep '\.cpp$')
  out=$(mktemp -d "$build/tidy-batches.XXXXXX")
  trap 'rm -rf "$out"' EXIT
  python3 scripts/tidy_batches.py "$tidy" "$build" "$jobs" "$out" "${sources[@]}" || exit 2
  warnings=$(cat "$out/count")
  echo "lint: clang-tidy: $warnings warnings in ${#sources[@]} files ($(( $(date +%s) - start )) s)"
  [ "$warnings" -eq 0 ] || status=1
fi
exit $status
