#!/usr/bin/env bash
# The album types as the desktop sees them, in a private XDG tree: an album by its name,
# an album without its extension whose layout comes first, a self-running album, and
# files that are not albums.
# $1: the type's shared-mime-info package; $2: albumtool.
set -u
package=$1
albumtool=$2
for tool in update-mime-database gio xdg-mime zip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/xdg/mime/packages" "$work/files"
cp "$package" "$work/xdg/mime/packages/"
update-mime-database "$work/xdg/mime" >/dev/null 2>&1 || { echo "FAIL: update-mime-database"; exit 1; }
export XDG_DATA_HOME="$work/xdg" XDG_DATA_DIRS="/usr/local/share:/usr/share"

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
exit $status
