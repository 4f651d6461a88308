#!/usr/bin/env bash
# Installs a build under a temporary prefix and checks that everything the
# desktop needs is there: the program and its helpers, the tag texts file, a
# valid desktop entry and its icon.
#
#   tests/install/check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
for file in bin/tagsmith bin/tagsmith-crashreport lib/tagsmith/libtagsmithxls.so \
            bin/tagsmith-shell lib/tagsmith/libtagsmithshell.so \
            lib/tagsmith/libtagsmithwindow.so lib/tagsmith/libtagsmithimaging.so \
            share/Fernwick/Tagsmith/tagsmith.tags share/applications/tagsmith.desktop \
            share/icons/hicolor/scalable/apps/tagsmith.svg; do
  [ -s "$prefix/$file" ] || { echo "missing: $file"; status=1; }
done
[ -x "$prefix/bin/tagsmith" ] || { echo "not executable: bin/tagsmith"; status=1; }
grep -q '^Exec=tagsmith$' "$prefix/share/applications/tagsmith.desktop" || { echo "Exec line"; status=1; }
grep -q '^Icon=tagsmith$' "$prefix/share/applications/tagsmith.desktop" || { echo "Icon line"; status=1; }
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (desktop-file-utils)"; exit 1; }
desktop-file-validate "$prefix/share/applications/tagsmith.desktop" || status=1
xmllint --noout "$prefix/share/Fernwick/Tagsmith/tagsmith.tags" || status=1

# The installed program runs from its prefix alone: a batch command, and the
# window library it loads for window mode (without a display it says so).
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cp "$(dirname "$0")/../fixtures/exif.jpg" "$work/a.jpg"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
"$prefix/bin/tagsmith" "$work/a.jpg" ExportXML | grep "Operation has been compliting successfully" >/dev/null \
  || { echo "the installed program cannot run a batch command"; status=1; }
[ -s "$work/a.jpg.xml" ] || { echo "no export from the installed program"; status=1; }
# The spreadsheet form with nothing registered with unixODBC: the installed
# program hands its own driver (lib/tagsmith) to the driver manager by path.
mkdir "$work/odbc"
ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini "$prefix/bin/tagsmith" "$work/a.jpg" ExportExcel \
  | grep "Operation has been compliting successfully" >/dev/null \
  || { echo "the installed program cannot export a workbook with no driver registered"; status=1; }
[ -s "$work/a.jpg.xls" ] || { echo "no workbook from the installed program"; status=1; }
window=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LD_DEBUG=files "$prefix/bin/tagsmith" 2>"$work/loader" || true)
grep -q "The window needs a display" <<<"$window" || { echo "the installed window does not start: $window"; status=1; }
grep -q "$prefix/lib/tagsmith/libtagsmithwindow.so" "$work/loader" \
  || { echo "the window library is not the installed one"; status=1; }

exit $status
