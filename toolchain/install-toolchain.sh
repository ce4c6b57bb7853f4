#!/usr/bin/env bash
# Completes Lumo's C toolchain in a toolchain folder whose bin/ already
# holds kvcc, kvasm, kvlink and kvvo and whose lkr/ holds the linker
# scripts (the build tree's bin folder after a build): the compiler under
# libexec/sdcc, and lib/CHIP.lib for every chip with a linker script (the
# generic-pointer routines of runtime/ and the integer helpers, built by
# the toolchain itself).
#   toolchain/install-toolchain.sh COMPILER_PREFIX TOOLCHAIN_FOLDER
set -euo pipefail

compiler=${1:?usage: install-toolchain.sh COMPILER_PREFIX TOOLCHAIN_FOLDER}
folder=${2:?usage: install-toolchain.sh COMPILER_PREFIX TOOLCHAIN_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
test -x "$compiler/bin/sdcc" && test -d "$compiler/share/lumo-runtime" || { echo "no compiler under $compiler" >&2; exit 1; }
for tool in kvcc kvasm kvlink kvvo; do
  test -x "$folder/bin/$tool" || { echo "$folder/bin/$tool is missing: build first" >&2; exit 1; }
done

if ! cmp -s "$compiler/.complete" "$folder/libexec/sdcc/.complete"; then
  rm -rf "$folder/libexec/sdcc"
  mkdir -p "$folder/libexec"
  cp -a "$compiler" "$folder/libexec/sdcc"
fi
mkdir -p "$folder/include" "$folder/header" "$folder/lib"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for script in "$folder"/lkr/*.lkr; do
  chip=$(basename "$script" .lkr)
  objects=$work/$chip
  mkdir -p "$objects"
  for source in "$here"/runtime/*.asm; do
    "$folder/bin/kvasm" "-p$chip" -o "$objects/$(basename "$source" .asm).o" "$source" \
      || { echo "the runtime's $(basename "$source") does not assemble for $chip" >&2; exit 1; }
  done
  for source in "$compiler"/share/lumo-runtime/*.c; do
    "$folder/bin/kvcc" "-p$chip" "-I$folder/header" -o "$objects/$(basename "$source" .c).o" -c "$source" \
      || { echo "the runtime's $(basename "$source") does not compile for $chip" >&2; exit 1; }
  done
  "$folder/bin/kvlink" --library "$folder/lib/$chip.lib.tmp" "$objects"/*.o
  mv "$folder/lib/$chip.lib.tmp" "$folder/lib/$chip.lib"
done
