#!/usr/bin/env bash
# Code size and RAM of the C differential programs built by Lumo's C
# toolchain for a class 52, 53 and 55 chip, beside the same program built
# by the host's gcc (-Os, x86-64: .text bytes, data and bss bytes).
#   bench/c-sizes.sh [BIN_FOLDER]          (default build/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chips=(LU5207 LU5301 LU5501)
printf '%-44s' program
for chip in "${chips[@]}"; do printf '%18s' "$chip words/RAM"; done
printf '%20s\n' "host text/data"
for source in "$here"/tests/ctoolchain/programs/*.c; do
  name=$(basename "$source" .c)
  { cat "$source"; printf 'volatile uint8_t finished;\nvoid main(void) { compute(); finished = 0xA5; for (;;) ; }\n'; } > "$work/$name.c"
  printf '%-44s' "$name"
  for chip in "${chips[@]}"; do
    "$bin/bin/kvcc" "-p$chip" "-I$bin/header" -o "$work/$name.o" -c "$work/$name.c" >/dev/null
    "$bin/bin/kvlink" -o "$work/$name" -s "$bin/lkr/$chip.lkr" "$work/$name.o" "$bin/lib/$chip.lib" >/dev/null
    words=$(sed -n 's/^Program words used: \([0-9]*\) .*/\1/p' "$work/$name.map")
    ram=$(sed -n 's/^RAM bytes used: \([0-9]*\) .*/\1/p' "$work/$name.map")
    printf '%18s' "$words/$ram"
  done
  gcc -std=c99 -Os -w -c -o "$work/$name.host.o" "$source"
  read -r text data bss _ < <(size "$work/$name.host.o" | tail -1)
  printf '%20s\n' "$text/$((data + bss))"
done
