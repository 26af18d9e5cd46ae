#!/usr/bin/env bash
# Fuzzes each parser of outside input for a bounded time (default 60 s each) with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (clang-16).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Targets: scene_file trainee_script launch_record frame_assembler wav_reader gltf_mesh.
# Each starts from its seed corpus in tests/fuzz/corpus/<target>/ (copied into
# build-fuzz/work/, where new inputs collect; the seeds in the repository are not
# changed). A crashing input is saved as build-fuzz/findings/<target>/crash-*;
# keep it as a regression case by copying it into the target's corpus.
# The exit status is non-zero when any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(scene_file trainee_script launch_record frame_assembler wav_reader gltf_mesh)
fi
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not \"$seconds\"" >&2; exit 2;; esac

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
  -DREHABVR_FUZZ=ON -DREHABVR_TESTS=OFF -DREHABVR_BENCH=OFF >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build build-fuzz -j "$(nproc)" --target "${build_targets[@]}"

# Debian's clang-16 looks for a symbolizer it does not ship; LLVM's default one works.
if [ -x /usr/bin/llvm-symbolizer ]; then export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for t in "${targets[@]}"; do
  work=build-fuzz/work/$t findings=build-fuzz/findings/$t
  mkdir -p "$work" "$findings"
  cp -n tests/fuzz/corpus/$t/* "$work"/ 2>/dev/null || true
  echo "== fuzz $t for ${seconds}s"
  if ! ./build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 \
       -rss_limit_mb=2048 -artifact_prefix="$findings/" "$work" 2>"build-fuzz/$t.log"; then
    echo "fuzz $t: found a fault (see build-fuzz/$t.log and $findings/)"
    status=1
  fi
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*DONE" "build-fuzz/$t.log" || true
done
exit $status
