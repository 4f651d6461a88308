#!/usr/bin/env bash
# Time and peak memory of imports of 5 MB and 50 MB through the built program:
# many Keywords (XML, CSV, old-style CSV lines), one huge Caption, maker-note
# values of 2 MB and 50 MB (into a TIFF and a JPEG), and a workbook whose one
# cell lies at row 65535, column 255. Each import goes into a fresh copy of
# tests/fixtures/exif.jpg (tagged.tif for the files named "*-tif.*").
#
#   bench/import_bounds.sh [BUILD_DIR]     default: build/default
#
# Prints one line per input: size, outcome, seconds, peak resident memory and
# whether the image was left byte-identical. An import still running after
# 300 s is stopped ("timed out").
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/default}
program=$build/desktop/tagsmith
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Nothing registered: the program uses the spreadsheet driver beside it.
export ODBCSYSINI=$work

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
MB = 1_000_000

def xml(name, size, make):
    with open(f'{work}/{name}', 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Export><FileInfo/><ExifInfo/><IptcInfo>\n')
        i = 0
        while f.tell() < size:
            tag, value = make(i)
            f.write(f'<Properties><tag>{tag}</tag><type>ascii</type><count>1</count><value>{value}</value></Properties>\n')
            i += 1
        f.write('</IptcInfo></Export>\n')

def lines(name, size, line):
    with open(f'{work}/{name}', 'w') as f:
        i = 0
        while f.tell() < size:
            f.write(line(i))
            i += 1

for mb in (5, 50):
    size = mb * MB
    xml(f'keywords-{mb}mb.xml', size, lambda i: ('/Iptc/Application/Keywords', f'kw{i:07d}'))
    lines(f'keywords-{mb}mb.txt', size, lambda i: f'"/Iptc/Application/Keywords", "kw{i:07d}"\r\n')
    lines(f'oldstyle-{mb}mb.txt', size, lambda i: f'/Iptc/Application/Keywords, k{i:07d}\n')
    with open(f'{work}/caption-{mb}mb.xml', 'w') as f:
        f.write('<Export><IptcInfo><Properties><tag>/Iptc/Application/Caption</tag><type>ascii</type>'
                '<count>1</count><value>' + 'c' * size + '</value></Properties></IptcInfo></Export>')
    with open(f'{work}/caption-{mb}mb.txt', 'w') as f:
        f.write('"/Iptc/Application/Caption", "' + 'c' * size + '"\r\n')

# Hand-edited shapes the XML library would take in a time growing with the
# square of their size: one element of many attributes, and a value of many
# "&#x" that no ";" ends.
for count in (100_000, 1_000_000):
    with open(f'{work}/attributes-{count // 1000}k.xml', 'w') as f:
        f.write('<Export' + ''.join(f' a{i}=""' for i in range(count)) + '><ExifInfo/></Export>')
with open(f'{work}/references-12mb.xml', 'w') as f:
    f.write('<Export><ExifInfo><Properties><tag>/Exif/Image/Artist</tag><type>ascii</type><count>1</count>'
            '<value>' + '&#x' * 4_000_000 + '</value></Properties></ExifInfo></Export>')

# Canon's maker-note OwnerName, into a TIFF and into a JPEG.
for mb in (2, 50):
    for target in ('tif', 'jpg'):
        with open(f'{work}/makernote-{mb}mb-{target}.txt', 'w') as f:
            f.write('"/Exif/CanonMN/OwnerName", "' + 'o' * (mb * MB) + '"\r\n')
PY
cp "$here/tests/fixtures/xls/far-cell.xls" "$work/far-cell.xls"

printf '%-24s %10s %-40s %8s %8s %s\n' input bytes outcome seconds "peak MB" image
for file in "$work"/*.xml "$work"/*.txt "$work"/*.xls; do
  name=$(basename "$file")
  case $name in *.xml) command=ImportXML ;; *.xls) command=ImportExcel ;; *) command=ImportCSV ;; esac
  case $name in *-tif.*) image=$work/image.tif; fixture=tagged.tif ;; *) image=$work/image.jpg; fixture=exif.jpg ;; esac
  cp "$here/tests/fixtures/$fixture" "$image"
  /usr/bin/time -f '%e %M' -o "$work/time" timeout 300 "$program" "$image" "$command" "$file" >"$work/out" 2>/dev/null \
    && status=0 || status=$?
  read -r seconds kb < <(tail -n 1 "$work/time")
  outcome=$(tr -d '\n' <"$work/out" | cut -c1-40)
  [ "$status" = 124 ] && outcome="timed out"
  if cmp -s "$image" "$here/tests/fixtures/$fixture"; then kept=unchanged; else kept=rewritten; fi
  printf '%-24s %10s %-40s %8s %8s %s\n' "$name" "$(stat -c %s "$file")" "$outcome" "$seconds" "$((kb / 1024))" "$kept"
done
