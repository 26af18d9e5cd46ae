#!/usr/bin/env bash
# Format and static checks: clang-format (.clang-format) and clang-tidy (.clang-tidy)
# over the project's own sources.
#
#   scripts/lint.sh [--build DIR] [--format-only | --tidy-only] [FILE...]
#
# Without files every C++ file tracked by git is checked; with files, just those.
# clang-tidy reads the compile database of the build directory (default: build;
# configure it first, CMAKE_EXPORT_COMPILE_COMMANDS is on). Exits 1 when a file is not
# formatted or clang-tidy warns, 2 when a tool or the compile database is missing.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build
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

pick() {
  for tool in "$@"; do
    if command -v "$tool" >/dev/null 2>&1; then echo "$tool"; return 0; fi
  done
  return 1
}

status=0
if [ $do_format -eq 1 ]; then
  format=$(pick clang-format-16 clang-format) || { echo "lint: clang-format-16 is not installed (scripts/setup.sh)" >&2; exit 2; }
  unformatted=0
  for f in "${files[@]}"; do
    if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
      echo "lint: not formatted: $f (fix: $format -i $f)"
      unformatted=$((unformatted + 1))
    fi
  done
  echo "lint: $unformatted of ${#files[@]} files not formatted"
  [ $unformatted -eq 0 ] || status=1
fi

if [ $do_tidy -eq 1 ]; then
  tidy=$(pick clang-tidy-16 clang-tidy) || { echo "lint: clang-tidy-16 is not installed (scripts/setup.sh)" >&2; exit 2; }
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json (configure the build first, or give --build DIR)" >&2
    exit 2
  fi
  # Only translation units: headers are checked through the files that include them.
  sources=()
  for f in "${files[@]}"; do
    case "$f" in *.cpp) sources+=("$f") ;; esac
  done
  jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
  log=$(mktemp)
  printf '%s\n' "${sources[@]}" |
    xargs -r -P "$jobs" -n 8 "$tidy" -p "$build" --quiet >"$log" 2>/dev/null
  warnings=$(grep -c ': warning: \|: error: ' "$log" || true)
  grep -A3 ': warning: \|: error: ' "$log"
  rm -f "$log"
  echo "lint: clang-tidy: $warnings warnings in ${#sources[@]} files"
  [ "$warnings" -eq 0 ] || status=1
fi
exit $status
