#!/usr/bin/env bash
# Time and peak memory of imports of 5 MB and 50 MB through the built program:
# many Keywords (XML, CSV, old-style CSV lines), one huge Caption, and a
# workbook. Each import goes into a fresh copy of tests/fixtures/exif.jpg.
#
#   bench/import_bounds.sh [BUILD_DIR]     default: build/default
#
# Prints one line per input: size, outcome, seconds and peak resident memory.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/default}
program=$build/desktop/tagsmith
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
PY

printf '%-22s %10s %-40s %8s %10s\n' input bytes outcome seconds "peak MB"
for file in "$work"/*.xml "$work"/*.txt; do
  name=$(basename "$file")
  case $name in *.xml) command=ImportXML ;; *) command=ImportCSV ;; esac
  cp "$here/tests/fixtures/exif.jpg" "$work/image.jpg"
  /usr/bin/time -f '%e %M' -o "$work/time" "$program" "$work/image.jpg" "$command" "$file" >"$work/out" 2>/dev/null || true
  read -r seconds kb < <(tail -n 1 "$work/time")
  outcome=$(tr -d '\n' <"$work/out" | cut -c1-40)
  printf '%-22s %10s %-40s %8s %10s\n' "$name" "$(stat -c %s "$file")" "$outcome" "$seconds" "$((kb / 1024))"
done
