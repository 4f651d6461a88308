#!/usr/bin/env bash
# Takes screenshots of the Edit Properties dialog (one per tab), of its two
# field dialogs and of two one-tag value editors, opened on an image by the editproperties tool of a build.
#
#   tools/editing-screenshots.sh [OUT_FOLDER] [IMAGE] [--file-manager]
#
# Defaults: the folder "screenshots" and tests/fixtures/exif.jpg; WAIT seconds
# (5) before each picture. Nothing is written to the image.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-screenshots}
image=${2:-$here/tests/fixtures/exif.jpg}
shift $(( $# < 2 ? $# : 2 ))
tool=$here/build/default/tools/editproperties
[ -x "$tool" ] || { echo "Build first: $tool is missing" >&2; exit 1; }
mkdir -p "$out"

for tab in 0 1 2; do
  "$here/tools/screenshot.sh" --wait "${WAIT:-5}" --size 1000x700 "$out/edit-properties-tab$tab.png" "$tool" "$image" --tab "$tab" "$@"
done
"$here/tools/screenshot.sh" --wait "${WAIT:-5}" --size 800x500 "$out/edit-date-time.png" "$tool" "$image" --dialog date "$@"
"$here/tools/screenshot.sh" --wait "${WAIT:-5}" --size 800x500 "$out/edit-coordinates.png" "$tool" "$image" --dialog gps "$@"
for tag in /Exif/Photo/ExposureTime /Exif/Image/Make; do
  "$here/tools/screenshot.sh" --wait "${WAIT:-5}" --size 800x400 "$out/edit-tag-$(basename "$tag").png" "$tool" "$image" --tag "$tag"
done
