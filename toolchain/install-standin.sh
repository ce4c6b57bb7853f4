#!/usr/bin/env bash
# Installs the stand-in C toolchain into an install folder (the build tree's
# bin folder): the four tools in bin/, a linker script in lkr/ and a chip
# library in lib/ for every catalogue chip that supports C, and the header/
# folder the compiler searches.
#   toolchain/install-standin.sh COMPILER_PREFIX INSTALL_FOLDER
set -euo pipefail

compiler=${1:?usage: install-standin.sh COMPILER_PREFIX INSTALL_FOLDER}
install=${2:?usage: install-standin.sh COMPILER_PREFIX INSTALL_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
runtime=$compiler/share/sdcc/lib/pic14/libsdcc.lib
test -x "$compiler/bin/sdcc" && test -f "$runtime" || { echo "no compiler under $compiler" >&2; exit 1; }

mkdir -p "$install/bin" "$install/include" "$install/header" "$install/lkr" "$install/lib"
for tool in common.sh kvcc kvasm kvlink kvvo; do
  install -m "$( [ "$tool" = common.sh ] && echo 644 || echo 755 )" "$here/tools/$tool" "$install/bin/$tool"
done
printf 'SDCC_PREFIX=%q\n' "$compiler" > "$install/bin/standin.env"

# The device of the generic toolchain for each chip: the smallest one whose
# program memory the chip's ROM holds.
device_for() {
  if [ "$1" -le 1024 ]; then echo 16f627a; elif [ "$1" -le 2048 ]; then echo 16f628a; else echo 16f648a; fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
parts=$install/bin/standin-parts
: > "$parts.tmp"
for config in "$install"/config/*.xml; do
  grep -q '<Kvcc>1</Kvcc>' "$config" || continue
  chip=$(sed -n 's:.*<Name>\(.*\)</Name>.*:\1:p' "$config" | head -1)
  rom=$(sed -n 's:.*<RomSize>\(.*\)</RomSize>.*:\1:p' "$config" | head -1)
  device=$(device_for "$rom")
  echo "$chip $device" >> "$parts.tmp"
  cp "/usr/share/gputils/lkr/${device}_g.lkr" "$install/lkr/$chip.lkr"
  gpasm -p "$device" -c -o "$work/registers-$device.o" "$here/runtime/registers.asm" >/dev/null
  # The chip library: the compiler's runtime library and the register names.
  cp "$runtime" "$install/lib/$chip.lib"
  gplib -r "$install/lib/$chip.lib" "$work/registers-$device.o"
done
mv "$parts.tmp" "$parts"
