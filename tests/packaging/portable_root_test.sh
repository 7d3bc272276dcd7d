#!/usr/bin/env bash
# A portable self-running album on a desktop without Velloria: a minimal Debian 12 root
# (mmdebstrap --variant=minbase plus the X client basics, no Qt), the album started there
# under Xvfb, once alone with an empty cache and then twice at the same time; each start
# must show the book with its default covers (not a grey cover).
# The root is made once and kept in BUILD_DIR/portable-root.
# Needs root (chroot, and /proc mounted inside the root while the albums run).
# usage: tests/packaging/portable_root_test.sh ALBUMTOOL BUILD_DIR
set -euo pipefail
albumtool=$(realpath "$1")
build=$(realpath "$2")
root=$build/portable-root
fail() { echo "FAIL: $*" >&2; exit 1; }
# The root needs chroot and a mounted /proc. Where this machine grants neither (not root,
# or a container without the rights to mount), the check cannot run here: say so plainly.
skip() { echo "SKIP: the portable album test in a minimal root cannot run here: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "it needs root (chroot, mount)"
probe=$(mktemp -d)
if ! mount -t proc proc "$probe" 2>/dev/null; then rmdir "$probe"; skip "/proc cannot be mounted"; fi
umount "$probe"; rmdir "$probe"
chroot / true 2>/dev/null || skip "chroot is not allowed"

if [ ! -x "$root/usr/bin/env" ]; then
  rm -rf "$root.part"
  mmdebstrap --quiet --variant=minbase \
    --include=libx11-6,libxcb1,libfontconfig1,fonts-dejavu-core bookworm "$root.part" ||
    fail "mmdebstrap could not make the minimal root"
  mv "$root.part" "$root"
fi
# What the root must not have: Qt and Velloria.
! ls "$root"/usr/lib/x86_64-linux-gnu/libQt6* >/dev/null 2>&1 || fail "the minimal root has Qt"

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  mountpoint -q "$root/proc" && umount "$root/proc"
  rm -rf "$work" "$root/tmp/portable-test"
}
trap cleanup EXIT

# The album, made by the albumtool under test.
convert -size 320x240 xc:teal "$work/photo.jpg"
"$albumtool" create "$work/album.abm" "$work/photo.jpg" --title "Portable" >/dev/null
"$albumtool" make-exe "$work/album.abm" "$work/album" --portable >/dev/null || fail "make-exe --portable"
inside=/tmp/portable-test
rm -rf "$root$inside"
mkdir -p "$root$inside/home"
cp "$work/album" "$root$inside/album"

# Xvfb on the host, reached from the root over TCP (same network, no sockets to bind in).
exec 3>"$work/display"
Xvfb -displayfd 3 -listen tcp -ac -nolisten unix -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
display=$(tr -d '\n' <"$work/display")
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
mount -t proc proc "$root/proc"

start() {  # start NAME: runs the album in the root, its screenshot in $inside/NAME.png
  chroot "$root" /usr/bin/env -i HOME=$inside/home PATH=/usr/bin:/bin \
    DISPLAY=127.0.0.1:$display QT_QPA_PLATFORM=xcb \
    $inside/album --screenshot "$inside/$1.png" >"$work/$1.log" 2>&1
}
# The book's front cover lies in the right half: its middle must be coloured, not grey.
check() {
  local shot=$root$inside/$1.png
  [ -s "$shot" ] || fail "$1: no screenshot ($(cat "$work/$1.log"))"
  local spread
  spread=$(convert "$shot" -format '%[fx:int(255*(max(max(p{w*3/4,h/2}.r,p{w*3/4,h/2}.g),p{w*3/4,h/2}.b)-min(min(p{w*3/4,h/2}.r,p{w*3/4,h/2}.g),p{w*3/4,h/2}.b)))]' info:)
  [ "$spread" -gt 40 ] || fail "$1: the cover is grey (colour spread $spread)"
}

SECONDS=0
start first || fail "the album did not start in the minimal root: $(cat "$work/first.log")"
check first
echo "first start (unpacking) in the minimal root: ${SECONDS}s"
ls "$root$inside/home/.cache/velloria/runtime" | grep -qE '^[0-9a-f]{64}$' ||
  fail "no runtime in the cache"

# Two at once, from an empty cache: both unpack, one runtime wins, both show.
rm -rf "$root$inside/home/.cache"
start second & a=$!
start third & b=$!
wait $a || fail "the first of two albums started at once failed: $(cat "$work/second.log")"
wait $b || fail "the second of two albums started at once failed: $(cat "$work/third.log")"
check second
check third
[ "$(ls -A "$root$inside/home/.cache/velloria/runtime" | wc -l)" -eq 1 ] ||
  fail "two albums started at once left $(ls -A "$root$inside/home/.cache/velloria/runtime")"
echo "a portable album shows its covers in a minimal Debian root, also two at once"
