#!/usr/bin/env bash
# Takes a screenshot of a real window: starts a program on a private X server
# (Xvfb, Qt's xcb platform), waits until it has drawn, captures the screen and
# ends the program.
#
#   tools/screenshot.sh [--wait SECONDS] [--size WxH] OUT.png PROGRAM [ARGS...]
#
# Needs xvfb, xauth and imagemagick (tools/dev.sh test installs them).
set -euo pipefail

wait_seconds=3
size=1280x800
while [ $# -gt 0 ]; do
  case "$1" in
    --wait) wait_seconds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--wait S] [--size WxH] OUT.png PROGRAM [ARGS...]" >&2; exit 2; }
out=$1
shift

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
#!/usr/bin/env bash
set -u
out=$1 wait_seconds=$2
shift 2
QT_QPA_PLATFORM=xcb "$@" &
pid=$!
sleep "$wait_seconds"
import -window root "$out"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
INNER
chmod +x "$inner"
xvfb-run -a -s "-screen 0 ${size}x24" "$inner" "$out" "$wait_seconds" "$@"
echo "$out"
