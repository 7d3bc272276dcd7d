#!/usr/bin/env bash
# The album types as the desktop sees them, in a private XDG tree: an album by its name,
# an album without its extension whose layout comes first, a self-running album, and
# files that are not albums.
# With the desktop entries installed beside the type, albums open in the viewer by default
# and the editor is offered for them.
# $1: the type's shared-mime-info package; $2: albumtool; $3: the folder of the desktop entries.
set -u
package=$1
albumtool=$2
entries=$3
for tool in update-mime-database update-desktop-database gio xdg-mime zip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/xdg/mime/packages" "$work/xdg/applications" "$work/files"
cp "$package" "$work/xdg/mime/packages/"
update-mime-database "$work/xdg/mime" >/dev/null 2>&1 || { echo "FAIL: update-mime-database"; exit 1; }
cp "$entries"/*.desktop "$work/xdg/applications/"
# The entries' TryExec programs, so that the desktop lists them.
mkdir -p "$work/programs"
for p in leafturn quillbind; do printf '#!/bin/sh\n' >"$work/programs/$p"; chmod +x "$work/programs/$p"; done
export PATH="$work/programs:$PATH"
update-desktop-database "$work/xdg/applications" >/dev/null 2>&1 || { echo "FAIL: update-desktop-database"; exit 1; }
export XDG_DATA_HOME="$work/xdg" XDG_DATA_DIRS="/usr/local/share:/usr/share" \
  XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config"

cd "$work/files"
convert -size 40x30 xc:orange photo.jpg 2>/dev/null ||
  { echo "SKIP: ImageMagick is not installed"; exit 77; }
"$albumtool" create album.abm photo.jpg >/dev/null || { echo "FAIL: albumtool create"; exit 1; }
"$albumtool" make-exe album.abm selfrunning >/dev/null || { echo "FAIL: albumtool make-exe"; exit 1; }
mkdir layout && printf '[Album]\r\nTitle=x\r\n' >layout/LayOut.txt && cp photo.jpg layout/Bar.jpg
(cd layout && zip -q -X ../renamed LayOut.txt Bar.jpg) && mv renamed.zip renamed
(cd layout && zip -q -X ../plain.zip Bar.jpg LayOut.txt)
cp plain.zip plain-renamed
printf 'not an album\n' >notes.abm.txt

status=0
expect() {  # file type
  local by_gio by_xdg
  by_gio=$(gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p')
  by_xdg=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1" 2>/dev/null)
  if [ "$by_gio" != "$2" ] || [ "$by_xdg" != "$2" ]; then
    echo "FAIL: $1 is $2, but gio says \"$by_gio\" and xdg-mime \"$by_xdg\""
    status=1
  else
    echo "ok: $1 is $2"
  fi
}
expect album.abm application/x-velloria-album
expect renamed application/x-velloria-album
expect selfrunning application/x-velloria-album-executable
expect plain.zip application/zip
expect plain-renamed application/zip
expect notes.abm.txt text/plain

# No one has chosen a program for albums yet: the viewer opens them.
default=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query default application/x-velloria-album)
if [ "$default" = leafturn.desktop ]; then echo "ok: albums open in leafturn"
else echo "FAIL: albums open in \"$default\", not leafturn.desktop"; status=1; fi
if [ -e "$entries/quillbind.desktop" ]; then
  if gio mime application/x-velloria-album | grep -q quillbind.desktop; then
    echo "ok: quillbind is offered for albums"
  else echo "FAIL: quillbind is not offered for albums"; status=1; fi
fi
exit $status
