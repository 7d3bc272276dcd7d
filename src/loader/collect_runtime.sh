#!/usr/bin/env bash
# Collects what the viewer of a portable album carries into STAGE: the viewer, the dynamic
# loader and C library it was built against, every library the viewer and its Qt plugins
# need, those plugins and the sound output modules, then packs it as OUT (a ustar archive
# compressed with zstd) and writes its SHA-256 into OUT.sha256.
#
# Left to the host: GPU drivers (libGL and its vendor libraries, found through glvnd's
# dispatch libraries, which are carried), the X server and Wayland connections, fonts and
# their configuration, and the sound server.
#
# usage: collect_runtime.sh VIEWER QT_PLUGIN_DIR MPG123_MODULE_DIR STAGE OUT
set -euo pipefail
viewer=$1 plugins=$2 modules=$3 stage=$4 out=$5

rm -rf "$stage"
mkdir -p "$stage/lib" "$stage/plugins" "$stage/mpg123"
cp "$viewer" "$stage/leafturn"

# Qt plugins: the X11 platform (and offscreen, for unattended runs), its GL integrations,
# the SVG icon engine of the tool bar, and the compose-key input context.
for p in platforms/libqxcb.so platforms/libqoffscreen.so \
         xcbglintegrations/libqxcb-glx-integration.so xcbglintegrations/libqxcb-egl-integration.so \
         iconengines/libqsvgicon.so platforminputcontexts/libcomposeplatforminputcontextplugin.so; do
  mkdir -p "$stage/plugins/$(dirname "$p")"
  cp "$plugins/$p" "$stage/plugins/$p"
done
# Sound: PulseAudio (also served by PipeWire) and ALSA output modules of libout123.
for m in output_pulse.so output_alsa.so; do
  if [ -f "$modules/$m" ]; then cp "$modules/$m" "$stage/mpg123/$m"; fi
done

# Libraries the host keeps: GPU drivers and what only they use.
host_kept() {
  case "$1" in
    linux-vdso.so.*|libGL.so.*|libGLX_*|libEGL_*|libgbm.so.*|libdrm*|libvulkan.so.*) return 0 ;;
  esac
  return 1
}

declare -A seen=()
queue=("$stage/leafturn")
while IFS= read -r f; do queue+=("$f"); done < <(find "$stage/plugins" "$stage/mpg123" -name '*.so')
interp=""
while [ ${#queue[@]} -gt 0 ]; do
  elf=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r name arrow path _; do
    if [ "$arrow" != "=>" ]; then
      # The dynamic loader line: "/lib64/ld-linux-x86-64.so.2 (0x...)".
      case "$name" in /*ld-linux*) interp=$name ;; esac
      continue
    fi
    host_kept "$name" && continue
    [ -n "${seen[$name]:-}" ] && continue
    [ -f "$path" ] || { echo "collect_runtime: $elf needs $name, which is missing" >&2; exit 1; }
    seen[$name]=1
    cp -L "$path" "$stage/lib/$name"
    queue+=("$stage/lib/$name")
  done < <(ldd "$elf" 2>/dev/null)
done
[ -n "$interp" ] || { echo "collect_runtime: no dynamic loader found" >&2; exit 1; }
cp -L "$interp" "$stage/ld-linux-x86-64.so.2"

# ICU's data is the largest part carried. Qt uses ICU for collation, character converters,
# case mapping and normalisation; the break-iterator dictionaries, transliteration, spelled-
# out numbers and the display names of languages, regions, currencies, zones and units are
# never asked for (Qt has its own locale data), so a libicudata without them is carried.
trim_icu_data() {
  local lib=$1 addr size sym type off vaddr fsize rest soname tmp
  read -r addr size _ sym < <(nm -D --defined-only -S "$lib" | grep -E ' icudt[0-9]+_dat$')
  [ -n "${sym:-}" ] || { echo "collect_runtime: no ICU data in $lib" >&2; exit 1; }
  addr=$((16#$addr)) size=$((16#$size)) off=""
  while read -r type o vaddr _ fsize rest; do
    if ((addr >= vaddr && addr + size <= vaddr + fsize)); then off=$((addr - vaddr + o)); fi
  done < <(readelf -lW "$lib" | awk '$1 == "LOAD" {print}')
  [ -n "$off" ] || { echo "collect_runtime: cannot place the ICU data of $lib" >&2; exit 1; }
  soname=$(readelf -dW "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  tmp=$(mktemp -d)
  mkdir "$tmp/full" "$tmp/lean"
  # icupkg names the items after the file: icudt72l.dat for the symbol icudt72_dat.
  local dat=${sym%_dat}l.dat
  dd if="$lib" of="$tmp/full/$dat" bs=1M iflag=skip_bytes,count_bytes skip="$off" count="$size" \
    status=none
  icupkg -l "$tmp/full/$dat" | grep -E '^(brkitr|translit|rbnf|lang|region|curr|zone|unit)/' \
    >"$tmp/unused.txt" || true
  icupkg -tl -r "$tmp/unused.txt" "$tmp/full/$dat" "$tmp/lean/$dat"
  printf '%s\n' '.section .rodata' ".globl $sym" ".type $sym, @object" '.balign 16' "$sym:" \
    ".incbin \"$tmp/lean/$dat\"" ".size $sym, . - $sym" '.section .note.GNU-stack,"",@progbits' \
    >"$tmp/data.s"
  cc -shared -nostdlib -Wl,-soname,"$soname" -o "$lib" "$tmp/data.s"
  rm -rf "$tmp"
}
for icu in "$stage"/lib/libicudata.so.*; do [ -f "$icu" ] && trim_icu_data "$icu"; done

# The viewer runs as the dynamic loader's program, so Qt takes the loader's folder for its
# own: qt.conf there points it at the carried plugins and nowhere else.
printf '[Paths]\nPrefix=.\nPlugins=plugins\n' >"$stage/qt.conf"
chmod -R u=rwX,go=rX "$stage"
chmod 755 "$stage/leafturn" "$stage/ld-linux-x86-64.so.2"

tar --format=ustar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
    -C "$stage" -cf - . | zstd -q -19 --long=27 -T0 -c >"$out.part"
mv "$out.part" "$out"
sha256sum "$out" | cut -d' ' -f1 >"$out.sha256"
