#!/usr/bin/env bash
# Compares the batch commands of tagsmith with the exiftool and exiv2 command
# lines on one corpus: 1,000 small tagged JPEGs plus some TIFF and PNG files.
# Every writing run works on a fresh copy of the corpus. Prints wall times,
# peak memory (with /usr/bin/time) and the ratios.
#
#   bench/batch_vs_tools.sh [path/to/tagsmith] [number of JPEGs] [number of camera JPEGs]
#
# The camera corpus holds 1600x1200 JPEGs with a maker note and a 160x120
# EXIF thumbnail, read by the exports only. The last line holds the ratios.
#
# Not a test: the numbers depend on the machine and its disk.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tagsmith=${1:-$here/build/default/desktop/tagsmith}
jpegs=${2:-1000}
cameras=${3:-200}
others=20 # TIFF and PNG files each

for tool in "$tagsmith" exiftool exiv2 convert; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tagsmith-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The previous versions of rewritten files go to a Trash inside the work folder.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

# --- The corpus -------------------------------------------------------------
make_seed() { # file
  exiv2 -q \
    -M"set Exif.Image.Make Nikon" -M"set Exif.Image.Model D70" -M"set Exif.Image.Artist Jane Doe" \
    -M"set Exif.Image.Copyright (c) 2024 Jane Doe" -M"set Exif.Photo.DateTimeOriginal 2021:06:15 12:34:56" \
    -M"set Exif.Photo.FNumber 28/10" -M"set Exif.Photo.ExposureTime 1/250" -M"set Exif.Photo.ISOSpeedRatings 200" \
    -M"set Exif.GPSInfo.GPSLatitudeRef N" -M"set Exif.GPSInfo.GPSLatitude 48/1 51/1 30/1" \
    -M"set Iptc.Application2.Caption A caption for the benchmark" \
    -M"add Iptc.Application2.Keywords alpha" -M"add Iptc.Application2.Keywords beta" \
    -M"set Xmp.dc.title A title" -M"set Xmp.dc.creator Jane Doe" \
    mo "$1"
}
mkdir -p "$work/seed" "$work/corpus"
convert -size 64x48 gradient:red-blue -quality 85 "$work/seed/seed.jpg"
convert -size 64x48 gradient:green-white "$work/seed/seed.png"
convert -size 64x48 gradient:yellow-black -compress none "$work/seed/seed.tif"
for f in "$work"/seed/*; do make_seed "$f"; done
for ((i = 0; i < jpegs; i++)); do cp "$work/seed/seed.jpg" "$(printf '%s/corpus/img%04d.jpg' "$work" "$i")"; done
for ((i = 0; i < others; i++)); do
  cp "$work/seed/seed.tif" "$(printf '%s/corpus/pic%03d.tif' "$work" "$i")"
  cp "$work/seed/seed.png" "$(printf '%s/corpus/pic%03d.png' "$work" "$i")"
done
files=$((jpegs + 2 * others))
echo "corpus: $jpegs JPEG, $others TIFF, $others PNG ($(du -sh "$work/corpus" | cut -f1))"

# Camera-like JPEGs: a large picture, an Olympus maker note, a thumbnail.
mkdir -p "$work/camseed" "$work/camera"
convert -size 1600x1200 gradient:red-blue -attenuate 0.2 +noise Gaussian -quality 90 "$work/camseed/cam.jpg"
convert "$work/camseed/cam.jpg" -resize 160x120 -quality 75 "$work/camseed/cam-thumb.jpg"
make_seed "$work/camseed/cam.jpg"
exiv2 -q -M"set Exif.Image.Make OLYMPUS CORPORATION" -M"set Exif.Image.Model C-5050Z" \
  -M"set Exif.Olympus.Quality 2" -M"set Exif.Olympus.Macro 0" mo "$work/camseed/cam.jpg"
exiv2 -q -it "$work/camseed/cam.jpg"
for ((i = 0; i < cameras; i++)); do cp "$work/camseed/cam.jpg" "$(printf '%s/camera/cam%04d.jpg' "$work" "$i")"; done
echo "camera corpus: $cameras JPEG of $(du -h "$work/camseed/cam.jpg" | cut -f1) with maker note and thumbnail"

# --- Measuring --------------------------------------------------------------
have_time=0
[ -x /usr/bin/time ] && have_time=1
declare -A seconds memory

# run NAME DIR COMMAND...: runs the command in a fresh copy of the corpus at DIR
# (of the camera corpus when NAME starts with "cam-")
run() {
  local name=$1 dir=$2 source=$work/corpus
  shift 2
  [[ $name == cam-* ]] && source=$work/camera
  rm -rf "$dir" "$XDG_DATA_HOME"
  cp -r "$source" "$dir"
  sync
  local start end
  start=$(date +%s.%N)
  if ((have_time)); then
    /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/out" 2>"$work/err" || true
    memory[$name]=$(($(tail -1 "$work/rss") / 1024))
  else
    "$@" >"$work/out" 2>"$work/err" || true
    memory[$name]=?
  fi
  end=$(date +%s.%N)
  seconds[$name]=$(echo "$end $start" | awk '{printf "%.3f", $1 - $2}')
  printf '%-22s %8s s %6s MB\n' "$name" "${seconds[$name]}" "${memory[$name]}"
}

d=$work/run
echo
echo "reading (one output per run)"
run tagsmith-ExportXML "$d" "$tagsmith" "$d" ExportXML
run tagsmith-ExportCSV "$d" "$tagsmith" "$d" ExportCSV
run exiftool-X "$d" exiftool -q -X "$d"
run exiftool-csv "$d" exiftool -q -csv "$d"
run exiv2-pa "$d" sh -c 'exiv2 -q -pa "$0"/*' "$d"

echo
echo "reading camera JPEGs"
run cam-tagsmith-ExportXML "$d" "$tagsmith" "$d" ExportXML
run cam-tagsmith-ExportCSV "$d" "$tagsmith" "$d" ExportCSV
run cam-exiftool-X "$d" exiftool -q -X "$d"
run cam-exiftool-csv "$d" exiftool -q -csv "$d"
run cam-exiv2-pa "$d" sh -c 'exiv2 -q -pa "$0"/*' "$d"

echo
echo "writing (each on a fresh copy)"
run tagsmith-ClearExif "$d" "$tagsmith" "$d" ClearExif
run exiftool-EXIF-all "$d" exiftool -q -overwrite_original -EXIF:all= "$d"
run exiv2-rm "$d" sh -c 'exiv2 -q -d e rm "$0"/*' "$d"
run tagsmith-edit "$d" "$tagsmith" "$d" Exif/Image/Artist Studio North
run exiftool-edit "$d" exiftool -q -overwrite_original "-EXIF:Artist=Studio North" "$d"
run exiv2-edit "$d" sh -c 'exiv2 -q -M"set Exif.Image.Artist Studio North" mo "$0"/*' "$d"

ratio() { echo "${seconds[$1]} ${seconds[$2]}" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "-" }'; }
echo
echo "ratios (time of the other tool / time of tagsmith; above 1: tagsmith is faster)"
printf '%-40s %6s  %s\n' \
  "ExportXML vs exiftool -X" "$(ratio exiftool-X tagsmith-ExportXML)" "goal 20" \
  "ExportXML vs exiv2 -pa" "$(ratio exiv2-pa tagsmith-ExportXML)" "goal 0.67" \
  "ExportCSV vs exiftool -csv" "$(ratio exiftool-csv tagsmith-ExportCSV)" "goal 20" \
  "ExportCSV vs exiv2 -pa" "$(ratio exiv2-pa tagsmith-ExportCSV)" "goal 0.67" \
  "camera ExportXML vs exiftool -X" "$(ratio cam-exiftool-X cam-tagsmith-ExportXML)" "goal 20" \
  "camera ExportXML vs exiv2 -pa" "$(ratio cam-exiv2-pa cam-tagsmith-ExportXML)" "goal 0.67" \
  "camera ExportCSV vs exiftool -csv" "$(ratio cam-exiftool-csv cam-tagsmith-ExportCSV)" "goal 20" \
  "camera ExportCSV vs exiv2 -pa" "$(ratio cam-exiv2-pa cam-tagsmith-ExportCSV)" "goal 0.67" \
  "ClearExif vs exiftool -EXIF:all=" "$(ratio exiftool-EXIF-all tagsmith-ClearExif)" "goal 2" \
  "ClearExif vs exiv2 -d e rm" "$(ratio exiv2-rm tagsmith-ClearExif)" "goal 0.5" \
  "edit vs exiftool" "$(ratio exiftool-edit tagsmith-edit)" "goal 2" \
  "edit vs exiv2 -M" "$(ratio exiv2-edit tagsmith-edit)" "goal 0.5"
peak=0
for name in "${!memory[@]}"; do
  [[ $name == *tagsmith* && ${memory[$name]} != "?" && ${memory[$name]} -gt $peak ]] && peak=${memory[$name]}
done
echo "files per run: $files (camera runs: $cameras)"
echo "ratios: xml/exiftool=$(ratio exiftool-X tagsmith-ExportXML) xml/exiv2=$(ratio exiv2-pa tagsmith-ExportXML)" \
  "csv/exiftool=$(ratio exiftool-csv tagsmith-ExportCSV) csv/exiv2=$(ratio exiv2-pa tagsmith-ExportCSV)" \
  "camxml/exiv2=$(ratio cam-exiv2-pa cam-tagsmith-ExportXML) camcsv/exiv2=$(ratio cam-exiv2-pa cam-tagsmith-ExportCSV)" \
  "clear/exiftool=$(ratio exiftool-EXIF-all tagsmith-ClearExif) clear/exiv2=$(ratio exiv2-rm tagsmith-ClearExif)" \
  "edit/exiftool=$(ratio exiftool-edit tagsmith-edit) edit/exiv2=$(ratio exiv2-edit tagsmith-edit) peakMB=$peak"
