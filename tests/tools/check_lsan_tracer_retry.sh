#!/bin/sh
# The sanitizer build's test launcher reruns a test only when the leak
# checker's tracer crashed after the test passed; every other failure fails
# at once, and the test preset repeats nothing itself.
# Arguments: the launcher, the presets file.
launcher=$1
presets=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# A fake test program: counts its runs in $work/runs; the first run prints
# $1 and exits with $2, later runs pass.
cat >"$work/fake" <<'FAKE'
#!/bin/sh
runs=$(cat "$FAKE_RUNS" 2>/dev/null || echo 0)
runs=$((runs + 1))
echo "$runs" >"$FAKE_RUNS"
if [ "$runs" -eq 1 ]; then
  printf '%b\n' "$1"
  exit "$2"
fi
echo '[  PASSED  ] 1 test.'
exit 0
FAKE
chmod +x "$work/fake"

expect() { # name, expected status, expected runs, first output, first status
  FAKE_RUNS="$work/runs-$1"
  export FAKE_RUNS
  "$launcher" "$work/fake" "$4" "$5" >/dev/null 2>&1
  status=$?
  runs=$(cat "$FAKE_RUNS")
  if [ "$status" -ne "$2" ] || [ "$runs" -ne "$3" ]; then
    echo "FAILED: $1: status $status (expected $2), $runs runs (expected $3)"
    failures=$((failures + 1))
  fi
}

tracer='[  PASSED  ] 1 test.\n==1==LeakSanitizer has encountered a fatal error.\nTracer caught signal 11'
expect "the tracer crashed after the test passed" 0 2 "$tracer" 1
expect "a failing test" 1 1 '[  FAILED  ] ARace.losesOneTimeInTwo' 1
expect "a memory error" 1 1 '==1==ERROR: AddressSanitizer: heap-use-after-free' 1
expect "a failing test whose child's tracer crashed" 1 1 "[  FAILED  ] A.test\nTracer caught signal 11" 1
expect "a passing test" 0 1 '[  PASSED  ] 1 test.' 0

if grep -q 'until-pass' "$presets"; then
  echo "FAILED: a test preset repeats failing tests"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
