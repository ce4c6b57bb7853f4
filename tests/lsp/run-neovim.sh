#!/usr/bin/env bash
# Runs neovim.lua against `lumo lsp` on a fresh copy of the blink52 example.
#   tests/lsp/run-neovim.sh BIN_FOLDER
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$bin/examples/blink52" "$work/"
export LUMO="$bin/lumo" SOURCE="$work/blink52/main.asm" HOME="$work"
exec nvim --headless --clean -c "luafile $(dirname "$0")/neovim.lua"
