#!/usr/bin/env bash
# Runs neovim-plugin.lua with editors/neovim on the runtime path, on a fresh
# copy of the blink52 example.
#   tests/lsp/run-neovim-plugin.sh BIN_FOLDER
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$bin/examples/blink52" "$work/"
export LUMO="$bin/lumo" SOURCE="$work/blink52/main.asm" INCLUDE="$bin/include/LU5201.ash" HOME="$work"
exec nvim --headless --clean --cmd "set runtimepath^=$here/../../editors/neovim" \
  -c "filetype on" -c "runtime! plugin/lumo.lua" -c "luafile $here/neovim-plugin.lua"
