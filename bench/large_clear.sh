#!/usr/bin/env bash
# ClearExif of one large JPEG (about 20 MB of picture data, EXIF, IPTC and
# XMP), in interleaved rounds, beside another build of tagsmith when one is
# given: the median wall time, the median CPU time (user and system, less
# affected by other work on the machine), the median peak resident memory
# and the read calls of one run (strace) of each.
#
#   bench/large_clear.sh [tagsmith] [rounds] [other tagsmith to compare]
#
# ClearExif removes EXIF, IPTC and XMP; the save check then looks for XMP
# segments the engine does not read, in the whole saved file.
#
# Not a test: the numbers depend on the machine, its disk and its load.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tagsmith=${1:-$here/build/default/desktop/tagsmith}
rounds=${2:-7}
other=${3:-}

source "$here/bench/rounds.sh"
prepare_work large "$tagsmith" exiv2 convert strace

mkdir -p "$work/seed"
convert -size 5500x4200 xc:gray +noise Random -quality 97 "$work/seed/large.jpg"
exiv2 -q \
  -M"set Exif.Image.Make Nikon" -M"set Exif.Image.Artist Jane Doe" \
  -M"set Exif.Photo.DateTimeOriginal 2021:06:15 12:34:56" \
  -M"set Iptc.Application2.Caption A caption" -M"add Iptc.Application2.Keywords alpha" \
  -M"set Xmp.dc.title A title" -M"set Xmp.dc.creator Jane Doe" mo "$work/seed/large.jpg"
echo "file: $(($(stat -c %s "$work/seed/large.jpg") / 1024)) KB"

runs=("clear|$tagsmith")
[[ -n $other ]] && runs+=("clear-other|$other")

declare -A times peaks cpus
run_once() { # name program
  rm -rf "$work/run" "$work/data"
  mkdir -p "$work/run"
  cp "$work/seed/large.jpg" "$work/run/large.jpg"
  sync
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$work/peak.txt" "$2" "$work/run/large.jpg" ClearExif >/dev/null 2>&1 \
    || echo "failed: $1" >&2
  end=$(date +%s%N)
  times[$1]+="$(((end - start) / 1000000)) "
  peaks[$1]+="$(awk 'END {print int($1 / 1024)}' "$work/peak.txt") "
  cpus[$1]+="$(awk 'END {print int(($2 + $3) * 1000)}' "$work/peak.txt") "
}
for ((round = 0; round < rounds; round++)); do
  for entry in "${runs[@]}"; do run_once "${entry%%|*}" "${entry#*|}"; done
done

declare -A med
report_medians
for entry in "${runs[@]}"; do
  name=${entry%%|*}
  rm -rf "$work/run" "$work/data" && mkdir -p "$work/run" && cp "$work/seed/large.jpg" "$work/run/large.jpg"
  strace -f -c -e trace=read,pread64 -o "$work/strace.txt" "${entry#*|}" "$work/run/large.jpg" ClearExif \
    >/dev/null 2>&1 || true
  printf '%-16s CPU %s ms, peak %s MB (medians), %s read calls\n' "$name" "$(median "${cpus[$name]}")" \
    "$(median "${peaks[$name]}")" \
    "$(awk '$NF == "read" {print $4}' "$work/strace.txt")"
done
