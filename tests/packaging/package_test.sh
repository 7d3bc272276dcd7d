#!/usr/bin/env bash
# The Debian package: builds it, unpacks it into a scratch root and runs the programs from
# there, makes a self-running album with the unpacked albumtool and shows it, and runs
# lintian (errors fail; warnings are listed). With --install (meant for a throw-away
# container: it installs system-wide), also installs the package with dpkg, checks that
# albums are known and open in leafturn, purges it and checks that nothing is left.
# Usage: tests/packaging/package_test.sh [--install] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
install=false
if [ "${1:-}" = --install ]; then install=true; shift; fi
build=${1:-${BUILD_DIR:-build}}

cmake --build "$build" --target package
deb=$(realpath "$(ls -t "$build"/velloria_*.deb | head -1)")
echo "== $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg -x "$deb" "$root"
# A private home: nothing the programs write reaches the real one.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config \
  XDG_RUNTIME_DIR=$work/home/run QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

fail() { echo "FAIL: $*" >&2; exit 1; }

for f in usr/bin/leafturn usr/bin/albumtool usr/lib/velloria/leafturn-embed \
         usr/lib/velloria/Default/FrontCover.jpg usr/share/applications/leafturn.desktop \
         usr/share/mime/packages/velloria-abm.xml usr/share/icons/hicolor/scalable/apps/leafturn.svg \
         usr/share/icons/hicolor/48x48/mimetypes/application-x-velloria-album.png \
         usr/share/metainfo/org.velloria.leafturn.metainfo.xml usr/share/velloria/help/leafturn.html \
         usr/share/man/man1/leafturn.1.gz usr/share/doc/velloria/copyright; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
if [ -e "$root/usr/lib/velloria/quillbind" ]; then
  for f in usr/bin/quillbind usr/share/applications/quillbind.desktop \
           usr/share/man/man1/quillbind.1.gz usr/share/icons/hicolor/scalable/apps/quillbind.svg; do
    [ -e "$root/$f" ] || fail "the package lacks /$f"
  done
fi
# The tool bar icons need the SVG icon engine, a plugin that dpkg-shlibdeps cannot see.
dpkg-deb -f "$deb" Depends | grep -qw libqt6svg6 || fail "the package does not depend on libqt6svg6"
# Optional extras are loaded when present, so their stacks (a network scanner daemon,
# Ghostscript) are not installed with the package: suggested, not depended on.
for lib in libsane libgraphicsmagick; do
  ! dpkg-deb -f "$deb" Depends Recommends | grep -qi "$lib" || fail "the package depends on $lib"
  dpkg-deb -f "$deb" Suggests | grep -qi "$lib" || fail "the package does not suggest $lib"
done
# One version: the package's is what every program says.
version=$(dpkg-deb -f "$deb" Version)
for program in leafturn quillbind albumtool; do
  [ -e "$root/usr/bin/$program" ] || continue
  "$root/usr/bin/$program" --version | grep -qF " $version" ||
    fail "$program --version does not say $version"
done
# Nothing outside /usr: removing the package removes every file it brought.
extra=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$extra" ] || fail "files outside /usr: $extra"

"$root/usr/bin/leafturn" --version || fail "leafturn --version"
"$root/usr/bin/albumtool" --help >/dev/null || fail "albumtool --help"
# The installed programs are stripped.
file -L "$root/usr/lib/velloria/leafturn" | grep -q ", stripped" || fail "leafturn is not stripped"

# A self-running album made by the unpacked albumtool (which carries leafturn-embed), and one
# made from the unpacked, stripped leafturn itself: both start and show their album.
cd "$work"
convert -size 64x48 xc:teal photo.jpg
"$root/usr/bin/albumtool" create album.abm photo.jpg --title "Package test" >/dev/null
"$root/usr/bin/albumtool" make-exe album.abm selfrunning >/dev/null
"$root/usr/bin/albumtool" make-exe album.abm selfrunning-stripped \
  --viewer "$root/usr/lib/velloria/leafturn" >/dev/null
for album in selfrunning selfrunning-stripped; do
  "./$album" --screenshot "$album.png" >/dev/null 2>&1 || fail "$album did not show its album"
  [ -s "$album.png" ] || fail "$album made no screenshot"
done
echo "self-running albums from the package start and show their album"

if command -v lintian >/dev/null; then
  # Errors fail the test; warnings and notes are shown for the record.
  lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
  echo "lintian: no errors"
else
  echo "lintian is not installed: skipped"
fi
if $install; then
  ! dpkg -s velloria >/dev/null 2>&1 || fail "velloria is installed already; leaving it alone"
  dpkg -i "$deb" >/dev/null || fail "dpkg -i"
  dpkg -L velloria >"$work/files.txt"
  leafturn --version >/dev/null || fail "the installed leafturn does not run"
  # A program the package installed registers nothing for the user.
  leafturn --screenshot "$work/installed.png" album.abm >/dev/null 2>&1 ||
    fail "the installed leafturn did not show an album"
  [ ! -e "$XDG_CONFIG_HOME/mimeapps.list" ] || fail "the installed leafturn wrote mimeapps.list"
  [ ! -e "$XDG_DATA_HOME/applications" ] || fail "the installed leafturn wrote desktop entries"
  type=$(gio info -a standard::content-type album.abm | sed -n 's/^ *standard::content-type: //p')
  default=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query default application/x-velloria-album)
  dpkg -P velloria >/dev/null || fail "dpkg -P"
  [ "$type" = application/x-velloria-album ] || fail "installed, an album is \"$type\""
  [ "$default" = leafturn.desktop ] || fail "installed, albums open in \"$default\""
  # Every file and link the package brought is gone (folders shared with others stay).
  while read -r f; do
    if [ -L "$f" ] || [ -f "$f" ]; then fail "left after removal: $f"; fi
  done <"$work/files.txt"
  ! ls /usr/share/mime/application/ | grep -q velloria || fail "the MIME database still knows albums"
  echo "installed, albums open in leafturn; purged, nothing is left"
fi
echo "package test passed"
