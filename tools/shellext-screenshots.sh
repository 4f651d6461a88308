#!/usr/bin/env bash
# Takes screenshots of the file-manager extension as a user meets it: the
# host program's message when a selection holds no image, and the window's
# context menu of an image with the extension's entries (the "Clear Info"
# sub-menu open). The extension is registered for a temporary user only.
#
#   tools/shellext-screenshots.sh [OUT_FOLDER]
#
# Default folder: "screenshots"; WAIT seconds (4) before each picture.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-screenshots}
build=$here/build/default
host=$build/shellext/tagsmith-shell
menu=$build/tools/contextmenu
for program in "$host" "$menu"; do
  [ -x "$program" ] || { echo "Build first: $program is missing" >&2; exit 1; }
done
mkdir -p "$out"

user=$(mktemp -d)
trap 'rm -rf "$user"' EXIT
export HOME=$user XDG_CONFIG_HOME=$user/config XDG_DATA_HOME=$user/data XDG_CONFIG_DIRS=$user/machine
mkdir -p "$user/pictures"
"$host" --register >/dev/null
printf 'notes\n' >"$user/pictures/notes.txt"
cp "$here/tests/fixtures/exif.jpg" "$user/pictures/harbour.jpg"

"$here/tools/screenshot.sh" --wait "${WAIT:-4}" --size 640x360 "$out/shell-no-image.png" \
  "$host" --command export-xml "$user/pictures/notes.txt"
"$here/tools/screenshot.sh" --wait "${WAIT:-4}" --size 640x400 "$out/shell-context-menu.png" \
  "$menu" "$user/pictures/harbour.jpg" "Clear Info"
