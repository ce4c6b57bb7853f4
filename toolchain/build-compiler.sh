#!/usr/bin/env bash
# Builds the compiler of Lumo's C toolchain: Debian's SDCC source package
# (the version pinned below) rebuilt with its 14-bit port, which the Debian
# binary leaves out. It needs no patch: the chips' device entries are given
# to it by kvcc at every run. The runtime library's integer helpers (C
# sources of the same package) are kept beside it in share/lumo-runtime,
# and the package's source and licence files in share/lumo-source for the
# toolchain's package. The result is installed under the cache folder given
# as the only argument and reused by later runs (the marker file records a
# complete install of this version).
#   toolchain/build-compiler.sh CACHE_FOLDER
set -euo pipefail

cache=${1:?usage: build-compiler.sh CACHE_FOLDER}
prefix=$cache/sdcc
version=4.2.0+dfsg-1
# What the install holds besides the compiler; a change here rebuilds it.
layout=4
marker=$prefix/.complete
if [ -f "$marker" ] && [ "$(cat "$marker")" = "$version $layout" ]; then
  exit 0
fi
work=$cache/work
rm -rf "$work" "$prefix"
mkdir -p "$work/lists/partial" "$work/archives/partial"

# A private source list with a deb-src line for the archive and suite of the
# machine's own first deb entry (the machine's lists stay as they are).
archive=http://deb.debian.org/debian
suite=bookworm
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  archive=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  suite=$(awk '/^Suites:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
elif [ -f /etc/apt/sources.list ]; then
  read -r archive suite < <(awk '$1 == "deb" { for (i = 2; i <= NF; ++i) if ($i !~ /^\[/) { print $i, $(i + 1); exit } }' /etc/apt/sources.list)
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $archive $suite main" > "$work/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=-"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::Archives=$work/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" update -q
(cd "$work" && apt-get "${apt_options[@]}" source --download-only -q "sdcc=$version" \
  && dpkg-source --no-check -x sdcc_*.dsc source >/dev/null)

cd "$work/source"
disabled_ports=(
  --disable-mcs51-port --disable-z80-port --disable-z180-port --disable-r2k-port
  --disable-r2ka-port --disable-r3ka-port --disable-sm83-port --disable-tlcs90-port
  --disable-ez80_z80-port --disable-z80n-port --disable-ds390-port --disable-ds400-port
  --disable-pic16-port --disable-hc08-port --disable-s08-port --disable-stm8-port
  --disable-pdk13-port --disable-pdk14-port --disable-pdk15-port --disable-pdk16-port
  --disable-mos6502-port --disable-mos65c02-port
)
./configure --prefix="$prefix" --disable-non-free --enable-pic14-port \
  "${disabled_ports[@]}" --disable-ucsim --disable-sdcdb --disable-packihx >"$work/configure.log" 2>&1 \
  || { tail -30 "$work/configure.log"; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
# The device libraries of the 14-bit port stop at its C library, which needs
# the non-free device headers; the runtime library (integer and float
# helpers, generic pointers) needs none and is built on its own.
make -j "$jobs" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
touch device/lib/pic14/config.h.in
make -C device/lib/pic14/libsdcc/regular >>"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
make install >"$work/install.log" 2>&1 || { tail -30 "$work/install.log"; exit 1; }
mkdir -p "$prefix/share/sdcc/lib/pic14"
cp device/lib/pic14/libsdcc/regular/libsdcc.a "$prefix/share/sdcc/lib/pic14/libsdcc.lib"
# The runtime's signed 8- and 16-bit division helpers (the others are
# runtime/*.asm), from the generic sources (floating
# point is left out).
runtime=$prefix/share/lumo-runtime
mkdir -p "$runtime"
for name in _divschar _divsint _modschar _modsint; do
  if [ -f "device/lib/pic14/libsdcc/$name.c" ]; then
    cp "device/lib/pic14/libsdcc/$name.c" "$runtime/"
  else
    cp "device/lib/$name.c" "$runtime/"
  fi
done
mkdir -p "$prefix/share/lumo-source"
cp "$work"/sdcc_*.dsc "$work"/sdcc_*.orig.tar.* "$work"/sdcc_*.debian.tar.* "$prefix/share/lumo-source/"
cp COPYING "$prefix/share/lumo-source/COPYING"
test -x "$prefix/bin/sdcc"
test -f "$prefix/share/sdcc/lib/pic14/libsdcc.lib" || { echo "the 14-bit runtime library was not built" >&2; exit 1; }
echo "$version $layout" > "$marker"
rm -rf "$work"
