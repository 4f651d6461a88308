#!/usr/bin/env bash
# Takes screenshots of the main window on a folder of camera-like pictures
# (a file and a tag chosen), of the window at its first size on a 1280x800
# screen, and of a one-tag editor opened over it, under Xvfb, through the
# mainwindowdemo tool of a build.
#
#   tools/main-screenshots.sh [OUT_FOLDER] [PICTURES_FOLDER]
#
# Without PICTURES_FOLDER it makes one: pictures named as cameras name them,
# with the tags cameras write (exiftool) and an EXIF thumbnail each. WAIT
# seconds (6) before each picture. Needs ImageMagick, exiftool, exiv2.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-screenshots}
pictures=${2:-}
tool=$here/build/default/tools/mainwindowdemo
[ -x "$tool" ] || { echo "Build first: $tool is missing" >&2; exit 1; }
mkdir -p "$out"

if [ -z "$pictures" ]; then
  pictures=$(mktemp -d)
  trap 'rm -rf "$pictures"' EXIT
  # name, colours, make, model, exposure, f-number, focal length, flash, date
  while IFS='|' read -r name colours make model exposure fnumber focal flash date; do
    convert -size 640x480 "plasma:$colours" -blur 0x2 -quality 85 "$pictures/$name"
    convert "$pictures/$name" -resize 160x120 "$pictures/thumb.jpg"
    exiftool -q -overwrite_original -Make="$make" -Model="$model" -ExposureTime="$exposure" \
      -FNumber="$fnumber" -FocalLength="$focal" -EXIF:Flash="$flash" -ISO=200 \
      -DateTimeOriginal="$date" -CreateDate="$date" -ModifyDate="$date" \
      -Artist="Jane Doe" -Software="Firmware 1.2" "$pictures/$name"
    cp "$pictures/thumb.jpg" "$pictures/${name%.*}-thumb.jpg"
    exiv2 -q -it "$pictures/$name"
    rm -f "$pictures/thumb.jpg" "$pictures/${name%.*}-thumb.jpg"
  done <<'LIST'
IMG_20240612_183045.jpg|steelblue-orange|Canon|Canon EOS R6|1/250|5.6|50|Off, Did not fire|2024:06:12 18:30:45
IMG_20240612_183112.jpg|skyblue-seagreen|Canon|Canon EOS R6|1/500|8|35|Off, Did not fire|2024:06:12 18:31:12
DSC_0001.JPG|khaki-sienna|NIKON CORPORATION|NIKON D750|1/60|2.8|85|Fired|2024:06:13 09:02:11
DSC_0002.JPG|wheat-firebrick|NIKON CORPORATION|NIKON D750|1/125|4|85|Off, Did not fire|2024:06:13 09:05:40
P1010023.JPG|lightcyan-navy|Panasonic|DMC-GX80|1/1000|11|14|Off, Did not fire|2024:06:14 14:21:03
PXL_20240615_072233901.jpg|gold-darkgreen|Google|Pixel 8|1/120|1.7|6.9|Off, Did not fire|2024:06:15 07:22:33
LIST
fi

"$here/tools/screenshot.sh" --wait "${WAIT:-6}" --size 1200x720 "$out/main-window.png" \
  "$tool" "$pictures" --file IMG_20240612_183045.jpg --tag /Exif/Photo/ExposureTime
"$here/tools/screenshot.sh" --wait "${WAIT:-6}" --size 1200x720 "$out/main-window-edit-tag.png" \
  "$tool" "$pictures" --file DSC_0001.JPG --tag /Exif/Image/Model --edit
"$here/tools/screenshot.sh" --wait "${WAIT:-6}" --size 1280x800 "$out/main-window-first-size.png" \
  "$tool" "$pictures" --file P1010023.JPG --tag /Exif/Image/YCbCrPositioning --first-size
