#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop and a shell find there:
# both programs on the path, the desktop entry (valid, with the picture types it opens), the icon
# in the hicolor sizes, the manual pages, and a program that starts from its installed place.
# usage: installs.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in vantorel vantorel-cli; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
desktop="$prefix/share/applications/vantorel.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
grep -q '^Exec=vantorel %F$' "$desktop" || fail "the desktop entry does not pass files"
grep -q '^MimeType=.*image/jpeg;' "$desktop" || fail "the desktop entry does not offer JPEG files"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
elif [ "${CI:-}" = true ]; then
  fail "desktop-file-validate is missing (scripts/setup.sh installs desktop-file-utils)"
fi
for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/vantorel.png"
  [ -s "$icon" ] || fail "no ${size}x${size} icon"
  # The PNG header gives width and height as 32-bit big-endian numbers at bytes 16..23.
  dims="$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')"
  [ "$dims" = "0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] ||
    fail "the ${size}x${size} icon measures $dims"
done
for page in vantorel.1 vantorel-cli.1; do
  [ -s "$prefix/share/man/man1/$page" ] || fail "no manual page $page"
  grep -q '@PROJECT_VERSION@' "$prefix/share/man/man1/$page" && fail "$page carries an unfilled version"
done

# The installed programs run from there.
# (read whole first: grep -q would stop reading at the first line and the writer could die of SIGPIPE)
usage="$("$prefix/bin/vantorel-cli" --help)" || fail "vantorel-cli --help"
grep -q '^Usage: vantorel-cli' <<<"$usage" || fail "vantorel-cli --help says no usage"
# A GIF is read by the GraphicsMagick module, which the installed program finds in its own lib/vantorel.
[ -f "$prefix/lib/vantorel/libvantorel-magick.so" ] || fail "the GraphicsMagick reader module is not installed"
mkdir "$prefix/pictures"
printf 'GIF89a\001\000\001\000\200\000\000\377\377\377\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' \
  >"$prefix/pictures/dot.gif"
"$prefix/bin/vantorel-cli" -o "$prefix/pictures" "$prefix/pictures/dot.gif" >/dev/null ||
  fail "the installed vantorel-cli does not read a GIF"
[ -s "$prefix/pictures/dot.jpg" ] || fail "no result of the GIF"
status=0
XDG_DATA_HOME="$prefix/data" VANTOREL_SETTINGS="$prefix/settings.ini" QT_QPA_PLATFORM=offscreen \
  timeout 5 "$prefix/bin/vantorel" >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the installed vantorel did not keep running (status $status)"
echo "installation complete in $prefix"
