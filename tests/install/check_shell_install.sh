#!/usr/bin/env bash
# Installs a build under a temporary prefix whose name needs care (apostrophe,
# field code, blank, quote; CMake's install script cannot take a backslash,
# which the registration tests cover with a stand-in host) and registers the file-manager
# extension from the installed host, as a user with temporary folders would:
# every written entry and the registry store name the installed files (none
# the build tree), GLib lists the Open With entry without making it the
# default, the entries start the installed host with awkward file names
# unchanged, and unregistration gives back the user's mimeapps.list and
# Thunar uca.xml byte for byte and leaves no file or folder behind (a
# mimeapps.list it made keeps only the user's own group). Without a display
# the installed host says so and exits 1, and a registration that fails says
# why in one sentence.
#
#   tests/install/check_shell_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in gio desktop-file-validate; do
  command -v $tool >/dev/null || { echo "$tool is missing (tools/dev.sh installs it)"; exit 1; }
done

prefix="$work/o'brien 50%f \"q\"/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null
host="$prefix/bin/tagsmith-shell"
status=0
fail() { echo "FAIL: $*"; status=1; }
[ -x "$host" ] || fail "bin/tagsmith-shell is not installed"
[ -s "$prefix/lib/tagsmith/libtagsmithshell.so" ] || fail "lib/tagsmith/libtagsmithshell.so is not installed"

# A user with their own associations and Thunar actions.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
unset XDG_CONFIG_DIRS
# (~/.cache as homes have it: gio launch makes it for itself otherwise.)
mkdir -p "$XDG_CONFIG_HOME/Thunar" "$XDG_DATA_HOME" "$HOME/.cache" "$work/before" "$work/pics"
printf '[Default Applications]\nimage/png=display-im6.q16.desktop;\n\n[Added Associations]\nimage/tiff=display-im6.q16.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
cp "$(dirname "$0")/../fixtures/thunar-uca.xml" "$XDG_CONFIG_HOME/Thunar/uca.xml"
cp "$XDG_CONFIG_HOME/mimeapps.list" "$XDG_CONFIG_HOME/Thunar/uca.xml" "$work/before/"
default_before=$(LC_ALL=C gio mime image/jpeg | sed -n 1p)
find "$HOME" | sort >"$work/home-before"

"$host" --register >/dev/null || fail "--register from the installed prefix"

# Nothing written names the build tree; the store names the installed library.
naming_build=$(grep -rlF -- "$build" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" || true)
[ -z "$naming_build" ] || fail "files name the build tree: $naming_build"
grep -qF "lib/tagsmith/libtagsmithshell.so" "$XDG_CONFIG_HOME/Fernwick/Tagsmith.conf" || fail "the store does not name the installed library"
entry="$XDG_DATA_HOME/applications/tagsmith-shell-properties.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
# The service menu: only the complaints about KDE's own Type=Service keys.
menu="$XDG_DATA_HOME/kio/servicemenus/tagsmith-shell.desktop"
complaints=$(desktop-file-validate "$menu" 2>&1 | grep -v -e 'key "MimeType" is present' -e 'key "Actions" is present' || true)
[ -z "$complaints" ] || fail "desktop-file-validate: $complaints"

# Without a display: a sentence and status 1, never Qt's abort.
: >"$work/pics/a.jpg"
set +e
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$host" --command export-xml "$work/pics/a.jpg" 2>&1)
code=$?
set -e
[ $code -eq 1 ] && [ -n "$output" ] || fail "--command without a display: status $code: $output"
rm -f "$work/pics/a.jpg"

# GLib lists the entry for JPEG and keeps the default application.
mime=$(LC_ALL=C gio mime image/jpeg)
grep -qF tagsmith-shell-properties.desktop <<<"$mime" || fail "gio mime image/jpeg does not list the entry: $mime"
[ "$(head -n 1 <<<"$mime")" = "$default_before" ] || fail "the default application changed: $(head -n 1 <<<"$mime")"

# Thunar's Open With records the entry as the application last used for
# the type, which GLib then opens the type with: registering again takes the
# type back, and unregistering takes the entry from the line GLib wrote.
last_used() {
  /usr/bin/python3 -c 'import sys, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
sys.exit(0 if Gio.DesktopAppInfo.new("tagsmith-shell-properties.desktop").set_as_last_used_for_type("image/jpeg") else 1)' \
    || fail "set_as_last_used_for_type"
}
last_used
[ "$(LC_ALL=C gio mime image/jpeg | sed -n 1p)" != "$default_before" ] || fail "GLib did not make the entry the default"
"$host" --register >/dev/null || fail "--register again"
[ "$(LC_ALL=C gio mime image/jpeg | sed -n 1p)" = "$default_before" ] || fail "--register left the entry the default"
last_used

# The entries start the host they name: a stand-in at the installed path
# records its arguments (the real host comes back afterwards).
mv "$host" "$work/real-host"
cat >"$host" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >'$work/argv'
SH
chmod +x "$host"
picture="$work/pics/my \"best\" 100%.jpg"
: >"$picture"
gio launch "$entry" "$picture" || fail "gio launch $entry"
for _ in $(seq 100); do [ -s "$work/argv" ] && break; sleep 0.05; done
[ "$(cat "$work/argv" 2>/dev/null)" = "$(printf -- '--properties\n--\n%s' "$picture")" ] \
  || fail "gio launch gave the host: $(cat "$work/argv" 2>/dev/null)"
rm -f "$work/argv"
trap_name="$work/pics/\$(touch x).jpg"
: >"$trap_name"
command=$(xmllint --xpath 'string(//action[unique-id="tagsmith-clear-exif"]/command)' "$XDG_CONFIG_HOME/Thunar/uca.xml")
quoted_file="'$(sed "s/'/'\\\\''/g" <<<"$trap_name")'"
command=${command//%F/$quoted_file}
command=${command//%%/%}
(cd "$work/pics" && /bin/sh -c "$command") || fail "the Thunar command"
[ "$(cat "$work/argv" 2>/dev/null)" = "$(printf -- '--command\nclear-exif\n--\n%s' "$trap_name")" ] \
  || fail "the Thunar command gave the host: $(cat "$work/argv" 2>/dev/null)"
[ ! -e "$work/pics/x" ] || fail "a file name ran as a command"
mv "$work/real-host" "$host"

"$host" --unregister >/dev/null || fail "--unregister"
cmp "$work/before/mimeapps.list" "$XDG_CONFIG_HOME/mimeapps.list" || fail "mimeapps.list changed"
cmp "$work/before/uca.xml" "$XDG_CONFIG_HOME/Thunar/uca.xml" || fail "uca.xml changed"
find "$HOME" | sort >"$work/home-after"
diff "$work/home-before" "$work/home-after" || fail "the home is not as registration found it"

# A home without a mimeapps.list: the user adds a group of their own after
# the one registration made it with (parted by a blank line, as GLib writes
# it), and that group is all unregistration leaves.
rm "$XDG_CONFIG_HOME/mimeapps.list"
"$host" --register >/dev/null || fail "--register without a mimeapps.list"
printf '\n[Default Applications]\nimage/png=mine.desktop\n' >>"$XDG_CONFIG_HOME/mimeapps.list"
"$host" --unregister >/dev/null || fail "--unregister after the user's group"
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$(printf '[Default Applications]\nimage/png=mine.desktop')" ] \
  || fail "mimeapps.list once unregistered: $(cat "$XDG_CONFIG_HOME/mimeapps.list")"

# A failure is told in one sentence, with its cause.
printf '<actions><action><name>half' >"$XDG_CONFIG_HOME/Thunar/uca.xml"
for argument in --register --unregister; do
  set +e
  output=$("$host" $argument 2>&1)
  code=$?
  set -e
  [ $code -eq 1 ] && [ "$output" = "$XDG_CONFIG_HOME/Thunar/uca.xml: not a well-formed XML file; it was left as it is." ] \
    || fail "$argument with a broken uca.xml: status $code: $output"
done
exit $status
