#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for a set
# time, in parallel, starting from its seed corpus (fuzz/corpus/<target>) and
# every input that ever failed (fuzz/regressions/<target>).
#
#   tools/fuzz.sh [SECONDS] [TARGET...]   default: 60 seconds, every target
#   tools/fuzz.sh --build-only            only builds every target
#
# A crash, a leak, a timeout (10 s for one input) or more than 1 GB of memory
# is a finding: the input lands in build/fuzz/findings/<target>/ and the
# script fails. Copy a fixed finding into fuzz/regressions/<target>/: the
# ordinary tests replay that folder. New coverage found on the way stays in
# build/fuzz/corpus/<target>/ for the next run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(xmlimport csvimport xlsreader commandline imageread)

mkdir -p build
cmake --preset fuzz >build/fuzz-configure.log 2>&1 || { cat build/fuzz-configure.log >&2; exit 1; }
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}" >build/fuzz-build.log 2>&1 ||
  { grep -E -A5 'error|FAILED' build/fuzz-build.log >&2; exit 1; }
[ "$build_only" -eq 1 ] && exit 0

# intercept_tls_get_addr=0: see tools/lsan-tracer-retry.sh.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  build/fuzz/fuzz/fuzz_$target "$corpus" "fuzz/corpus/$target" "fuzz/regressions/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=512 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$target.log" | grep -o '[0-9]*$') runs, no finding"
  else
    failed=1
    echo "fuzz_$target: FINDING (build/fuzz/$target.log, build/fuzz/findings/$target/)" >&2
    grep -m3 -E 'ERROR|SUMMARY|runtime error' "build/fuzz/$target.log" >&2 || true
  fi
done
exit $failed
