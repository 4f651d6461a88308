#!/usr/bin/env bash
# The rewrites of a folder run (ClearExif and a one-tag edit) against the
# exiv2 and exiftool command lines that do the same, in interleaved rounds:
# each round runs every tool once on a fresh copy of the corpus (made and
# flushed outside the timing), and the median of the rounds is printed with
# the ratios (the other tool's time / tagsmith's: above 1 tagsmith is faster).
#
#   bench/group_commit.sh [tagsmith] [JPEGs] [rounds] [other tagsmith to compare]
#
# ClearExif removes EXIF, IPTC and XMP: its peers are `exiv2 -d a rm` and
# `exiftool -all=`. The edit sets Exif.Image.Artist: `exiv2 -M"set ..."` and
# `exiftool -Artist=`. ExifTool keeps its "_original" copy, tagsmith its Trash
# copy; exiv2 keeps none and flushes nothing. With PEAK=N set, one more
# ClearExif run over N files prints tagsmith's peak resident memory.
#
# Not a test: the numbers depend on the machine, its disk and its load.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tagsmith=${1:-$here/build/default/desktop/tagsmith}
jpegs=${2:-1000}
rounds=${3:-5}
other=${4:-}

source "$here/bench/rounds.sh"
prepare_work group "$tagsmith" exiftool exiv2 convert

mkdir -p "$work/seed" "$work/corpus"
convert -size 64x48 gradient:red-blue -quality 85 "$work/seed/seed.jpg"
exiv2 -q \
  -M"set Exif.Image.Make Nikon" -M"set Exif.Image.Model D70" -M"set Exif.Image.Artist Jane Doe" \
  -M"set Exif.Photo.DateTimeOriginal 2021:06:15 12:34:56" -M"set Exif.Photo.FNumber 28/10" \
  -M"set Exif.GPSInfo.GPSLatitudeRef N" -M"set Exif.GPSInfo.GPSLatitude 48/1 51/1 30/1" \
  -M"set Iptc.Application2.Caption A caption" -M"add Iptc.Application2.Keywords alpha" \
  -M"set Xmp.dc.title A title" -M"set Xmp.dc.creator Jane Doe" mo "$work/seed/seed.jpg"
for ((i = 0; i < jpegs; i++)); do cp "$work/seed/seed.jpg" "$(printf '%s/corpus/img%05d.jpg' "$work" "$i")"; done

# name|command (the folder is appended, or replaces DIR)
runs=(
  "clear|$tagsmith DIR ClearExif"
  "clear-exiv2|exiv2 -q -d a rm DIR/*.jpg"
  "clear-exiftool|exiftool -q -all= DIR"
  "edit|$tagsmith DIR Exif/Image/Artist X"
  "edit-exiv2|exiv2 -q -M\"set Exif.Image.Artist X\" DIR/*.jpg"
  "edit-exiftool|exiftool -q -Artist=X DIR"
)
if [[ -n $other ]]; then
  runs+=("clear-other|$other DIR ClearExif" "edit-other|$other DIR Exif/Image/Artist X")
fi

declare -A times
run_once() { # name command
  rm -rf "$work/run" "$work/data"
  cp -r "$work/corpus" "$work/run"
  sync
  local start end
  start=$(date +%s%N)
  bash -c "${2//DIR/$work/run}" >/dev/null 2>&1 || echo "failed: $1" >&2
  end=$(date +%s%N)
  times[$1]+="$(((end - start) / 1000000)) "
}
for ((round = 0; round < rounds; round++)); do
  for entry in "${runs[@]}"; do run_once "${entry%%|*}" "${entry#*|}"; done
done

declare -A med
report_medians
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
line="ratios: clear/exiv2=$(ratio "${med[clear-exiv2]}" "${med[clear]}") clear/exiftool=$(ratio "${med[clear-exiftool]}" "${med[clear]}")"
line+=" edit/exiv2=$(ratio "${med[edit-exiv2]}" "${med[edit]}") edit/exiftool=$(ratio "${med[edit-exiftool]}" "${med[edit]}")"
if [[ -n $other ]]; then
  line+=" other: clear/exiv2=$(ratio "${med[clear-exiv2]}" "${med[clear-other]}") clear/exiftool=$(ratio "${med[clear-exiftool]}" "${med[clear-other]}")"
  line+=" edit/exiv2=$(ratio "${med[edit-exiv2]}" "${med[edit-other]}") edit/exiftool=$(ratio "${med[edit-exiftool]}" "${med[edit-other]}")"
fi
echo "$line"

if [[ -n ${PEAK:-} ]]; then
  rm -rf "$work/run" "$work/data" && mkdir -p "$work/run"
  for ((i = 0; i < PEAK; i++)); do cp "$work/seed/seed.jpg" "$(printf '%s/run/img%05d.jpg' "$work" "$i")"; done
  /usr/bin/time -v "$tagsmith" "$work/run" ClearExif 2>"$work/time.txt" >/dev/null || true
  echo "peak memory over $PEAK files: $(awk '/Maximum resident/ {print int($6 / 1024)}' "$work/time.txt") MB"
fi
