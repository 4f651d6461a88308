#!/usr/bin/env bash
# Compares the batch commands of tagsmith with the exiv2 and exiftool command
# lines doing the same work, on the same corpus, in interleaved rounds: a
# round runs every tool of a case once, each on a fresh copy of the corpus,
# the order turned by one place every round, so that a change of the
# machine's load falls on all of them. Prints the median and the spread
# (lowest to highest) of each, and the ratios of the medians side by side
# (the other tool's time / tagsmith's: above 1, tagsmith is faster).
#
#   bench/batch_vs_tools.sh [path/to/tagsmith] [JPEGs] [camera JPEGs] [rounds]
#
# Environment: EXIFTOOL=0 leaves ExifTool out (its runs take most of the
# time); PEAK_FILES=n sets the size of the peak-memory run (10000; 0 skips it).
#
# Cases:
#   clear     ClearExif            / exiv2 -d a rm / exiftool -all= (with and
#                                    without its "_original" backup)
#   edit      Exif/Image/Artist    / exiv2 -M"set Exif.Image.Artist" / exiftool -Artist=
#   xml, csv  ExportXML, ExportCSV / exiv2 -pa / exiftool -X, -csv
#   rexml     ExportXML again over the .xml files of a first export / exiv2 -pa
#   camxml, camcsv: the exports on camera-like JPEGs (1600x1200, maker note,
#             EXIF thumbnail: tests/fixtures/olympus.jpg and a generated one)
#   one       one file from the command line: ExportXML / exiv2 -pa (20 runs
#             per round, the median run)
# The rewriting cases run once more with fdatasync made a no-op (an
# LD_PRELOAD shim), for information only: the difference is what the
# per-image flush costs.
#
# Not a test: the numbers depend on the machine, its disk and its load.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tagsmith=${1:-$here/build/default/desktop/tagsmith}
jpegs=${2:-1000}
cameras=${3:-200}
rounds=${4:-5}
with_exiftool=${EXIFTOOL:-1}
peak_files=${PEAK_FILES:-10000}

for tool in "$tagsmith" exiv2 convert cc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
if ((with_exiftool)); then
  command -v exiftool >/dev/null || { echo "missing: exiftool (EXIFTOOL=0 leaves it out)" >&2; exit 1; }
fi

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
copies() { # seed folder prefix count (one tee per thousand copies, not one cp each)
  mkdir -p "$2"
  ((${4} > 0)) || return 0
  seq -f "$2/$3%05g.jpg" 0 $(($4 - 1)) | xargs -n 1000 sh -c 'tee "$@" <"$0" >/dev/null' "$1"
}
mkdir -p "$work/seed"
convert -size 64x48 gradient:red-blue -quality 85 "$work/seed/seed.jpg"
make_seed "$work/seed/seed.jpg"
copies "$work/seed/seed.jpg" "$work/corpus" img "$jpegs"
echo "corpus: $jpegs tagged JPEGs (EXIF, GPS, IPTC, XMP) of $(stat -c %s "$work/seed/seed.jpg") bytes"

# Camera-like JPEGs: a large picture, an Olympus maker note, a thumbnail; half
# of them copies of the maker-note fixture.
convert -size 1600x1200 gradient:red-blue -attenuate 0.2 +noise Gaussian -quality 90 "$work/seed/cam.jpg"
convert "$work/seed/cam.jpg" -resize 160x120 -quality 75 "$work/seed/cam-thumb.jpg"
make_seed "$work/seed/cam.jpg"
exiv2 -q -M"set Exif.Image.Make OLYMPUS CORPORATION" -M"set Exif.Image.Model C-5050Z" \
  -M"set Exif.Olympus.Quality 2" -M"set Exif.Olympus.Macro 0" mo "$work/seed/cam.jpg"
exiv2 -q -it "$work/seed/cam.jpg"
copies "$work/seed/cam.jpg" "$work/camera" cam $((cameras / 2))
copies "$here/tests/fixtures/olympus.jpg" "$work/camera" oly $((cameras - cameras / 2))
echo "camera corpus: $((cameras / 2)) JPEGs of $(du -h "$work/seed/cam.jpg" | cut -f1) and" \
  "$((cameras - cameras / 2)) of tests/fixtures/olympus.jpg, with maker notes and thumbnails"

# fdatasync made a no-op, for the information runs.
cat >"$work/noflush.c" <<'EOF'
int fdatasync(int fd) { (void)fd; return 0; }
int fsync(int fd) { (void)fd; return 0; }
EOF
cc -shared -fPIC -O2 -o "$work/noflush.so" "$work/noflush.c"

# --- Measuring --------------------------------------------------------------
declare -A times  # "case tool" -> the seconds of every round
declare -A tools  # case -> its tools in order
declare -A cmds   # "case tool" -> the command (its corpus as "$0")
declare -A src    # case -> the corpus it copies
declare -A prep   # case -> a command run on the fresh copy before timing

add() { # case tool command
  tools[$1]="${tools[$1]:-} $2"
  cmds["$1 $2"]=$3
}
now() { date +%s%N; }

# time_once CASE TOOL: the seconds of one run on a fresh copy.
time_once() {
  local case=$1 tool=$2 dir=$work/run start end
  rm -rf "$dir" "$XDG_DATA_HOME"
  cp -r "${src[$case]}" "$dir"
  [ -n "${prep[$case]:-}" ] && sh -c "${prep[$case]}" "$dir" >/dev/null 2>&1
  sync
  start=$(now)
  sh -c "${cmds["$case $tool"]}" "$dir" >/dev/null 2>"$work/err" || {
    echo "failed: $case $tool" >&2
    head -3 "$work/err" >&2
  }
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}

# time_single TOOL: the median of 20 runs on one file.
time_single() {
  local tool=$1 dir=$work/one i start end all=""
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$work/seed/seed.jpg" "$dir/one.jpg"
  for ((i = 0; i < 20; i++)); do
    start=$(now)
    sh -c "${cmds["one $tool"]}" "$dir/one.jpg" >/dev/null 2>&1 || true
    end=$(now)
    all+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') "
  done
  echo "$all" | tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { printf "%.4f", v[int((NR + 1) / 2)] }'
}

ts=$tagsmith
src[clear]=$work/corpus src[edit]=$work/corpus src[xml]=$work/corpus src[csv]=$work/corpus
src[rexml]=$work/corpus src[camxml]=$work/camera src[camcsv]=$work/camera
src[clear-noflush]=$work/corpus src[edit-noflush]=$work/corpus
prep[rexml]="'$ts' \"\$0\" ExportXML"

add clear tagsmith "'$ts' \"\$0\" ClearExif"
add clear exiv2 'exiv2 -q -d a rm "$0"/*'
add edit tagsmith "'$ts' \"\$0\" Exif/Image/Artist Studio North"
add edit exiv2 'exiv2 -q -M"set Exif.Image.Artist Studio North" mo "$0"/*'
add xml tagsmith "'$ts' \"\$0\" ExportXML"
add xml exiv2 'exiv2 -q -pa "$0"/* >/dev/null'
add csv tagsmith "'$ts' \"\$0\" ExportCSV"
add csv exiv2 'exiv2 -q -pa "$0"/* >/dev/null'
add rexml tagsmith "'$ts' \"\$0\" ExportXML"
add rexml exiv2 'exiv2 -q -pa "$0"/*.jpg >/dev/null'
add camxml tagsmith "'$ts' \"\$0\" ExportXML"
add camxml exiv2 'exiv2 -q -pa "$0"/* >/dev/null'
add camcsv tagsmith "'$ts' \"\$0\" ExportCSV"
add camcsv exiv2 'exiv2 -q -pa "$0"/* >/dev/null'
add one tagsmith "'$ts' \"\$0\" ExportXML"
add one exiv2 'exiv2 -q -pa "$0" >/dev/null'
add clear-noflush tagsmith "LD_PRELOAD='$work/noflush.so' '$ts' \"\$0\" ClearExif"
add edit-noflush tagsmith "LD_PRELOAD='$work/noflush.so' '$ts' \"\$0\" Exif/Image/Artist Studio North"
if ((with_exiftool)); then
  add clear exiftool 'exiftool -q -overwrite_original -all= "$0"'
  add clear exiftool-backup 'exiftool -q -all= "$0"'
  add edit exiftool 'exiftool -q -overwrite_original "-Artist=Studio North" "$0"'
  add xml exiftool 'exiftool -q -X "$0" >/dev/null'
  add csv exiftool 'exiftool -q -csv "$0" >/dev/null'
  add camxml exiftool 'exiftool -q -X "$0" >/dev/null'
fi
cases="clear edit xml csv rexml camxml camcsv one clear-noflush edit-noflush"

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)) of $rounds"
  for case in $cases; do
    read -ra list <<<"${tools[$case]}"
    n=${#list[@]}
    for ((k = 0; k < n; k++)); do
      tool=${list[$(((k + r) % n))]}
      if [ "$case" = one ]; then
        t=$(time_single "$tool")
      else
        t=$(time_once "$case" "$tool")
      fi
      times["$case $tool"]="${times["$case $tool"]:-} $t"
    done
  done
done

median() { echo "$1" | tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
spread() { echo "$1" | tr ' ' '\n' | grep . | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }

echo
echo "medians over $rounds rounds, seconds (spread: lowest-highest)"
summary=""
for case in $cases; do
  read -ra list <<<"${tools[$case]}"
  ours=$(median "${times["$case tagsmith"]}")
  line=$(printf '%-14s' "$case")
  for tool in "${list[@]}"; do
    m=$(median "${times["$case $tool"]}")
    line+=$(printf '  %s %s (%s)' "$tool" "$m" "$(spread "${times["$case $tool"]}")")
    if [ "$tool" != tagsmith ]; then
      summary+=" $case/$tool=$(awk -v a="$m" -v b="$ours" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    fi
  done
  echo "$line"
done
flush=$(awk -v a="$(median "${times["clear tagsmith"]}")" -v b="$(median "${times["clear-noflush tagsmith"]}")" \
  'BEGIN { printf "%.3f", a - b }')
echo "the per-image flush in ClearExif over $jpegs files: about $flush s (with it minus without it)"

# --- Peak memory of a large run ----------------------------------------------
peak=""
if ((peak_files > 0)) && [ -x /usr/bin/time ]; then
  echo
  rm -rf "$work/run" "$work/big" "$XDG_DATA_HOME"
  copies "$work/seed/seed.jpg" "$work/big" big "$peak_files"
  for command in ExportXML ClearExif; do
    /usr/bin/time -f '%M' -o "$work/rss" "$ts" "$work/big" "$command" >/dev/null 2>&1 || true
    kb=$(tail -1 "$work/rss")
    echo "peak memory of $command over $peak_files files: $((kb / 1024)) MB (goal: under 64 MB)"
    peak+=" peak$command=$((kb / 1024))MB"
  done
fi

echo
echo "goals: clear/exiv2, edit/exiv2 >= 0.5; clear/exiftool, edit/exiftool >= 2;" \
  "xml, csv, rexml, camxml, camcsv /exiv2 >= 0.67, /exiftool >= 20; one/exiv2 >= 0.5"
echo "ratios:$summary$peak"
