#!/usr/bin/env bash
# The compiler's own regression tests (support/regression of the SDCC source
# the toolchain is built from) run on Lumo's C toolchain: every case that
# generate-cases.py makes of a test is compiled by kvcc with the test
# framework, linked by kvlink with the chip's library and run on the
# simulator (c_regression_run). Prints one line per case and a count.
#   bench/sdcc-regression.sh [CHIP [TEST_GLOB [BIN_FOLDER]]]
#     CHIP       a chip that takes C (default LU5501)
#     TEST_GLOB  which tests/*.c to take (default all: about 2,300 cases,
#                some 40 minutes on two cores)
#     BIN_FOLDER the toolchain folder with c_regression_run (default
#                build/bin; a copy keeps a long run safe from rebuilds)
# A case is one of: PASS (the framework's summary says 0 failed), FAIL (it
# names failed checks), NOEND (it never reached its end), COMPILE (kvcc
# refused it), LIBRARY (it needs a function the runtime does not have),
# ROM / RAM (it does not fit the chip), LINK (another link error).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
chip=${1:-LU5501}
glob=${2:-*}
bin=${3:-$here/build/bin}
run=$bin/c_regression_run
[ -x "$run" ] || cmake --build "$here/build" --target c_regression_run >/dev/null
source_tar=$(ls "$bin"/libexec/sdcc/share/lumo-source/sdcc_*.orig.tar.* | head -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xf "$source_tar" -C "$work" --wildcards '*/support/regression/*'
regression=$(echo "$work"/sdcc-*/support/regression)

# The framework and a target support file: characters go out through
# _putchar (caught by the runner), the end is _exitEmu.
cat > "$work/support.c" <<'C'
void _putchar(char c) { (void)c; }
void _initEmu(void) { }
void _exitEmu(void) { for (;;) ; }
C
"$bin/bin/kvcc" "-p$chip" -DNO_VARARGS "-I$regression/fwk/include" -o "$work/fwk.o" -c "$regression/fwk/lib/testfwk.c" >/dev/null
"$bin/bin/kvcc" "-p$chip" -o "$work/support.o" -c "$work/support.c" >/dev/null

one_test() {
  local test=$1 name out folder
  name=$(basename "$test" .c)
  folder=$work/cases/$name
  mkdir -p "$folder/gen"
  if ! (cd "$regression" && python3 generate-cases.py "tests/$name.c" "$folder/gen" >/dev/null 2>&1); then
    echo "COMPILE $name"
    return
  fi
  for case in "$folder"/gen/*.c; do
    name=$(basename "$case" .c)
    if ! "$bin/bin/kvcc" "-p$chip" -DNO_VARARGS "-I$regression/fwk/include" "-I$regression/tests" \
         -o "$folder/$name.o" -c "$case" >"$folder/$name.log" 2>&1; then
      echo "COMPILE $name"
      continue
    fi
    if ! "$bin/bin/kvlink" -o "$folder/$name" -s "$bin/lkr/$chip.lkr" "$work/fwk.o" "$work/support.o" \
         "$folder/$name.o" "$bin/lib/$chip.lib" >"$folder/$name.log" 2>&1; then
      if grep -q "not enough RAM" "$folder/$name.log"; then echo "RAM $name"
      elif grep -q "program memory full" "$folder/$name.log"; then echo "ROM $name"
      elif grep -q "undefined" "$folder/$name.log"; then echo "LIBRARY $name"
      else echo "LINK $name: $(grep -m1 . "$folder/$name.log")"; fi
      continue
    fi
    out=$("$run" "$bin" "$chip" "$folder/$name" 2>&1 || true)
    if ! grep -q "^--- Summary: " <<<"$out"; then echo "NOEND $name"
    elif grep -q "^--- Summary: 0/" <<<"$out"; then echo "PASS $name"
    else echo "FAIL $name"; fi
  done
  rm -rf "$folder"
}
export -f one_test
export work regression bin chip run

ls "$regression"/tests/$glob.c | xargs -P "$(nproc)" -I{} bash -c 'one_test "$1"' _ {} | sort -k2 | tee "$work/results"
echo
echo "$chip: $(wc -l < "$work/results") cases"
awk '{print $1}' "$work/results" | sort | uniq -c | sort -rn
