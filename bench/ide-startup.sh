#!/usr/bin/env bash
# Start-up of lumo-ide to a shown, idle window with the example project and
# its source open, and again with a 50 000-line source open beside it: the
# window's own figure (milliseconds from process start, printed by
# --startup-time) and the whole process measured by farm-bench (wall time
# to exit and peak resident memory), over several runs. Needs a display; an
# Xvfb server is started when there is none.
#   bench/ide-startup.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
ide=build/bin/lumo-ide
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1600x1000x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:97
  sleep 1
fi
cp -r build/bin/examples/blink52 "$work/"
python3 -c "
lines = ['; a long generated source for timing the editor']
lines += ['            mov     a,@0x%02X          ; line %d' % (i & 0xFF, i) for i in range(50000)]
open('$work/big.asm', 'w').write('\n'.join(lines) + '\n')"
project="$work/blink52/blink52.mpj"
for case in example large; do
  files=("$project" "$work/blink52/main.asm")
  [ "$case" = large ] && files+=("$work/big.asm")
  figures=()
  for _ in $(seq "$runs"); do
    figures+=("$("$ide" --startup-time "${files[@]}" 2>/dev/null)")
  done
  sorted=$(printf '%s\n' "${figures[@]}" | sort -n)
  echo "$case: window ready after (ms) min $(echo "$sorted" | head -1), median $(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p"), max $(echo "$sorted" | tail -1)"
  if command -v farm-bench >/dev/null; then
    farm-bench -n "$runs" -- "$ide" --startup-time "${files[@]}" | sed "s/^/  /"
  fi
done
