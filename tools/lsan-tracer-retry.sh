#!/bin/sh
# The test launcher of the sanitizer build: runs a test program once more
# only when the run that failed had passed its tests and the leak checker's
# own tracer crashed at the exit ("LeakSanitizer has encountered a fatal
# error", "Tracer caught signal"), a fault of the checker, not of the test.
# Every other failure (a race, a memory error that fails one time in two)
# fails the run at once. The first run's output stays in the log.
#
# One such crash is not left to chance: the checker's guess at the loader's
# header of a thread's block of module storage (a block that starts 16 bytes
# into a page) sends its tracer to a bogus address, in both runs alike, since
# the allocator lays out the same program the same way. The asan test preset
# and tools/fuzz.sh turn that guess off (intercept_tls_get_addr=0): the
# checker still counts what the loader allocates as reachable and scans it.
# tests/tools/leakcheck_threadblock.cpp lays a block at that place.
out=$(mktemp) || exit 1
err=$(mktemp) || { rm -f "$out"; exit 1; }
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
[ "$status" -eq 0 ] && exit 0
if grep -q -e 'LeakSanitizer has encountered a fatal error' -e 'Tracer caught signal' "$out" "$err" \
    && grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
  echo "lsan-tracer-retry: the tests passed and the leak checker's tracer crashed at the exit: once more" >&2
  rm -f "$out" "$err"
  trap - EXIT
  exec "$@"
fi
exit "$status"
