#!/usr/bin/env bash
# The desktop entries, AppStream metainfo and manual pages made by the build are valid.
# $1: the build's packaging folder.
set -u
out=$1
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
status=0
fail() { echo "FAIL: $*"; status=1; }

for entry in "$out"/*.desktop; do
  report=$(desktop-file-validate "$entry" 2>&1) || fail "$entry: $report"
  [ -z "$report" ] || fail "$entry: $report"
done
grep -q '^MimeType=application/x-velloria-album;' "$out/leafturn.desktop" ||
  fail "leafturn.desktop does not open albums"
grep -q '^Exec=leafturn %f$' "$out/leafturn.desktop" || fail "leafturn.desktop: Exec"
# The editor, when built, is the viewer's "Edit" action.
if [ -e "$out/quillbind.desktop" ]; then
  grep -q '^Exec=quillbind %f$' "$out/leafturn.desktop" || fail "leafturn.desktop has no Edit action"
fi

for info in "$out"/*.metainfo.xml; do
  appstreamcli validate --no-net "$info" >/tmp/velloria-as.$$ 2>&1 ||
    fail "$info: $(cat /tmp/velloria-as.$$)"
done
rm -f /tmp/velloria-as.$$

for page in "$out"/man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
[ $status -eq 0 ] && echo "desktop entries, metainfo and manual pages are valid"
exit $status
