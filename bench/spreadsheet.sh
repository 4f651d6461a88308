#!/usr/bin/env bash
# The spreadsheet form against the XML form, and the window's one-workbook
# export at scale.
#
#   bench/spreadsheet.sh [BUILD_DIR] [JPEGs] [rounds]     default: build/default 1000 5
#
# 1. `tagsmith DIR ExportExcel` against `tagsmith DIR ExportXML` over the same
#    small JPEGs (about 50 tags each: EXIF, GPS, IPTC), in interleaved rounds:
#    each round runs both once, each on a fresh copy of the corpus (made and
#    flushed outside the timing), the order turned each round. Prints the
#    medians, the spread and the ratio ExportExcel / ExportXML. The workbook
#    is flushed (fdatasync, then its folder), the XML form is not (it can be
#    made again from its image): "excel-noflush" runs ExportExcel with the
#    flushes made no-ops (an LD_PRELOAD shim), for information: what the
#    flush costs on this disk.
# 2. bench_singlefile (the window's one-workbook export) in a process of its
#    own per case: rows and columns layout over 1,000 and 2,000 images, with
#    the time, the rows written and the peak resident memory. The rows layout
#    of 2,000 such images would pass the 65,536 rows a BIFF8 sheet holds (the
#    export then fails, "The sheet is full."): its linearity is measured on a
#    picture of 15 rows (tests/fixtures/olympus.jpg) as well.
# 3. bench/odbc_inserts.sh: one-row INSERTs in auto-commit mode from isql,
#    2,000 to 16,000 rows (the driver alone, as ODBC clients use it).
#
# Nothing is registered with unixODBC (ODBCSYSINI names an empty folder): the
# program uses the driver beside it. Not a test: the numbers depend on the
# machine, its disk and its load.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/default}
jpegs=${2:-1000}
rounds=${3:-5}
tagsmith=$build/desktop/tagsmith
single=$build/bench/bench_singlefile
for tool in "$tagsmith" "$single" exiv2 convert cc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tagsmith-spreadsheet-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/odbc" "$work/seed" "$work/corpus"
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

seed=$work/seed/seed.jpg
convert -size 64x48 gradient:red-blue -quality 85 "$seed"
set_args=()
while IFS= read -r tag; do set_args+=(-M"set $tag"); done <<'TAGS'
Exif.Image.Make Nikon
Exif.Image.Model D70
Exif.Image.Artist Jane Doe
Exif.Image.Copyright Jane Doe 2021
Exif.Image.ImageDescription A long description of the picture
Exif.Image.Software Tagsmith bench
Exif.Image.DateTime 2021:06:15 12:34:56
Exif.Image.Orientation 1
Exif.Image.XResolution 300/1
Exif.Image.YResolution 300/1
Exif.Image.ResolutionUnit 2
Exif.Photo.DateTimeOriginal 2021:06:15 12:34:56
Exif.Photo.DateTimeDigitized 2021:06:15 12:34:56
Exif.Photo.FNumber 28/10
Exif.Photo.ExposureTime 1/250
Exif.Photo.ISOSpeedRatings 200
Exif.Photo.FocalLength 50/1
Exif.Photo.ExposureProgram 2
Exif.Photo.MeteringMode 5
Exif.Photo.Flash 16
Exif.Photo.WhiteBalance 0
Exif.Photo.ExposureBiasValue 0/1
Exif.Photo.MaxApertureValue 3/1
Exif.Photo.FocalLengthIn35mmFilm 75
Exif.Photo.SceneCaptureType 0
Exif.Photo.Contrast 0
Exif.Photo.Saturation 0
Exif.Photo.Sharpness 0
Exif.Photo.ColorSpace 1
Exif.Photo.PixelXDimension 64
Exif.Photo.PixelYDimension 48
Exif.Photo.UserComment charset=Ascii A comment
Exif.GPSInfo.GPSLatitudeRef N
Exif.GPSInfo.GPSLatitude 48/1 51/1 30/1
Exif.GPSInfo.GPSLongitudeRef E
Exif.GPSInfo.GPSLongitude 2/1 21/1 7/1
Exif.GPSInfo.GPSAltitude 35/1
Iptc.Application2.Caption A caption
Iptc.Application2.Headline A headline
Iptc.Application2.City Paris
Iptc.Application2.CountryName France
Iptc.Application2.Byline Jane Doe
Iptc.Application2.Credit Studio North
Iptc.Application2.ObjectName Title
TAGS
for keyword in alpha beta gamma delta; do set_args+=(-M"add Iptc.Application2.Keywords $keyword"); done
exiv2 -q "${set_args[@]}" mo "$seed"
for ((i = 0; i < jpegs; i++)); do cp "$seed" "$(printf '%s/corpus/img%05d.jpg' "$work" "$i")"; done

cat >"$work/noflush.c" <<'C'
int fdatasync(int fd) { (void)fd; return 0; }
int fsync(int fd) { (void)fd; return 0; }
C
cc -shared -fPIC -O2 -o "$work/noflush.so" "$work/noflush.c"

# 1. ExportExcel against ExportXML, interleaved.
runs=("excel|ExportExcel" "xml|ExportXML" "excel-noflush|ExportExcel")
declare -A times
run_once() { # name command
  rm -rf "$work/run"
  cp -r "$work/corpus" "$work/run"
  sync
  local start end
  start=$(date +%s%N)
  local preload=
  [[ $1 == *-noflush ]] && preload=$work/noflush.so
  LD_PRELOAD=$preload "$tagsmith" "$work/run" "$2" >/dev/null 2>&1 || echo "failed: $1" >&2
  end=$(date +%s%N)
  times[$1]+="$(((end - start) / 1000000)) "
}
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#runs[@]}; k++)); do
    entry=${runs[$(((k + round) % ${#runs[@]}))]}
    run_once "${entry%%|*}" "${entry#*|}"
  done
done
source "$here/bench/rounds.sh"
declare -A med
echo "batch mode over $jpegs files:"
report_medians
awk -v a="${med[excel]}" -v b="${med[xml]}" -v c="${med[excel-noflush]}" \
  'BEGIN {printf "ratio ExportExcel / ExportXML: %.2f (without the flush: %.2f)\n", a / b, c / b}'

# 2. The window's one-workbook export, one process per case.
"$single" rows 1000 "$seed" || true
"$single" rows 2000 "$seed" || true
"$single" columns 1000 "$seed" || true
"$single" columns 2000 "$seed" || true
"$single" rows 1000 "$here/tests/fixtures/olympus.jpg" || true
"$single" rows 2000 "$here/tests/fixtures/olympus.jpg" || true

# 3. An ODBC client's auto-commit INSERTs.
"$here/bench/odbc_inserts.sh" "$build" "$rounds"
