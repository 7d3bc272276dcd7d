#!/usr/bin/env bash
# Joins the portable viewer program: the loader, the runtime archive, and the trailer the
# loader reads (16 bytes "VELLORIA-RUNTIME", the runtime's offset and size as 64-bit
# little-endian numbers, its SHA-256).
# usage: make_portable.sh LOADER RUNTIME RUNTIME_SHA256_FILE OUT
set -euo pipefail
loader=$1 runtime=$2 hashfile=$3 out=$4
le64() {
  local v=$1 i
  for i in 0 1 2 3 4 5 6 7; do printf '\\x%02x' $(((v >> (8 * i)) & 255)); done
}
offset=$(stat -c %s "$loader")
size=$(stat -c %s "$runtime")
hash=$(tr -d ' \n' <"$hashfile")
[ ${#hash} -eq 64 ] || { echo "make_portable: bad hash in $hashfile" >&2; exit 1; }
cat "$loader" "$runtime" >"$out.part"
printf 'VELLORIA-RUNTIME%b%b%b' "$(le64 "$offset")" "$(le64 "$size")" \
  "$(sed 's/../\\x&/g' <<<"$hash")" >>"$out.part"
chmod 755 "$out.part"
mv "$out.part" "$out"
