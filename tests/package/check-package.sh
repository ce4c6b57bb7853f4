#!/usr/bin/env bash
# Builds the Debian packages (lumo and lumo-c-toolchain) and checks them as
# a user would meet them: what they hold, their dependencies, the programs
# run from an unpacked copy (no root needed), and the checkers of each file
# kind.
#   tests/package/check-package.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
version=$(sed -n 's/^project(Lumo VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb="$build/package/lumo_${version}_${arch}.deb"
toolchain_deb="$build/package/lumo-c-toolchain_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"
[ -f "$toolchain_deb" ] || fail "no $toolchain_deb"

# What the package holds.
dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/contents"
for path in ./usr/bin/lumo ./usr/bin/lumo-ide \
    ./usr/share/lumo/config/LU5501.xml ./usr/share/lumo/optioncode/A1.xml ./usr/share/lumo/include/LU5501.ash \
    ./usr/share/lumo/EditConfig/ ./usr/share/lumo/examples/timer55/timer55.mpj \
    "./usr/share/lumo/说明文档/QZIDE使用说明.pdf" \
    ./usr/share/applications/org.lumo.Lumo.desktop ./usr/share/mime/packages/lumo.xml \
    ./usr/share/metainfo/org.lumo.Lumo.metainfo.xml ./usr/lib/udev/rules.d/60-lumo-emulator.rules \
    ./usr/share/man/man1/lumo.1.gz ./usr/share/man/man1/lumo-ide.1.gz \
    ./usr/share/bash-completion/completions/lumo ./usr/share/doc/lumo/copyright ./usr/share/doc/lumo/changelog.gz \
    ./usr/share/icons/hicolor/scalable/apps/org.lumo.Lumo.svg ./usr/share/icons/hicolor/48x48/apps/org.lumo.Lumo.png \
    ./usr/share/icons/hicolor/256x256/apps/org.lumo.Lumo.png; do
  grep -qxF "$path" "$scratch/contents" || fail "the package lacks $path"
done
grep -q '^\./usr/share/lumo/udev' "$scratch/contents" && fail "the udev rule is also among the data"

# Dependencies worked out from the programs' shared libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libxml2 libusb-1.0-0 libqt6widgets6 libqscintilla2-qt6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"
[[ $(dpkg-deb -f "$deb" Recommends) == *lumo-c-toolchain* ]] || fail "lumo does not recommend its C toolchain"

# The C toolchain's package: the tools, a linker script and a library per
# chip that takes C, the compiler, and the compiler's licence and source.
dpkg-deb -c "$toolchain_deb" | awk '{print $6}' >"$scratch/toolchain-contents"
tc=./usr/lib/lumo/c-toolchain
for path in $tc/bin/kvcc $tc/bin/kvasm $tc/bin/kvlink $tc/bin/kvvo $tc/lkr/LU5207.lkr $tc/lib/LU5207.lib \
    $tc/lkr/LU5501.lkr $tc/lib/LU5501.lib $tc/include/LU5207.ash $tc/header/ $tc/libexec/sdcc/bin/sdcc \
    $tc/libexec/sdcc/bin/sdcpp $tc/libexec/sdcc/share/sdcc/include/stdint.h \
    ./usr/share/doc/lumo-c-toolchain/copyright ./usr/share/doc/lumo-c-toolchain/changelog.gz \
    ./usr/share/doc/lumo-c-toolchain/source/sdcc_4.2.0+dfsg-1.dsc ./usr/share/doc/lumo-c-toolchain/source/sdcc_4.2.0+dfsg.orig.tar.xz; do
  grep -qxF "$path" "$scratch/toolchain-contents" || fail "the toolchain's package lacks $path"
done
grep -q "^License: GPL-2+" <(dpkg-deb --fsys-tarfile "$toolchain_deb" | tar -xO ./usr/share/doc/lumo-c-toolchain/copyright) \
  || fail "the toolchain's copyright does not give the compiler's licence"

# The programs from an unpacked copy, found wherever it lies.
root="$scratch/root"
dpkg -x "$deb" "$root"
lumo="$root/usr/bin/lumo"
[[ $("$lumo" --version) == "lumo $version"* ]] || fail "lumo --version: $("$lumo" --version)"
[[ $("$root/usr/bin/lumo-ide" --version) == "lumo-ide $version"* ]] || fail "lumo-ide --version"
[ "$("$lumo" chips | wc -l)" -eq "$("$build/bin/lumo" chips | wc -l)" ] || fail "lumo chips lists another catalogue"
cp -r "$root/usr/share/lumo/examples/timer55" "$scratch/installed"
cp -r "$build/bin/examples/timer55" "$scratch/tree"
"$lumo" build "$scratch/installed/timer55.mpj" >/dev/null || fail "the installed lumo does not build the example"
"$build/bin/lumo" build "$scratch/tree/timer55.mpj" >/dev/null
cmp "$scratch/installed/timer55.xbin" "$scratch/tree/timer55.xbin" || fail "the installed build's image differs"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/lumo-ide" --grab "$scratch/window.png" "$scratch/installed/timer55.mpj" \
  >/dev/null 2>&1 || fail "the installed lumo-ide did not open the example"
[ -s "$scratch/window.png" ] || fail "the installed lumo-ide showed no window"

# The C example: without the toolchain's package the build fails; with it
# unpacked beside the programs they find it, and the image is the build
# tree's; LUMO_TOOLCHAIN names another toolchain folder.
cp -r "$root/usr/share/lumo/examples/counterc" "$scratch/c"
if "$lumo" build "$scratch/c/counterc.mpj" >"$scratch/c.log" 2>&1; then
  fail "a C build without a toolchain succeeded"
fi
dpkg -x "$toolchain_deb" "$root"
"$lumo" build "$scratch/c/counterc.mpj" >"$scratch/c.log" 2>&1 \
  || { cat "$scratch/c.log"; fail "the installed C toolchain does not build the C example"; }
cp -r "$build/bin/examples/counterc" "$scratch/c-tree"
"$build/bin/lumo" build "$scratch/c-tree/counterc.mpj" >/dev/null
cmp "$scratch/c/counterc.xbin" "$scratch/c-tree/counterc.xbin" || fail "the installed C build's image differs"
LUMO_TOOLCHAIN="$build/bin" "$lumo" build "$scratch/c/counterc.mpj" >"$scratch/c.log" 2>&1 \
  || { cat "$scratch/c.log"; fail "the C build with LUMO_TOOLCHAIN failed"; }

# Completion: commands, options and chip names (from the installed catalogue).
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lumo; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$root/usr/share/bash-completion/completions/lumo" "$@"
}
[ "$(completions "$lumo" bui)" = build ] || fail "completion of a command"
[ "$(completions "$lumo" new x.mpj --chip LU550)" = LU5501 ] || fail "completion of a chip name"
completions "$lumo" debug x.mpj --tr | grep -qx -- --trace || fail "completion of an option"

# The project file type, by name and by content, as a file manager sees it.
update-mime-database "$root/usr/share/mime" >/dev/null 2>&1 || fail "update-mime-database"
cp "$scratch/installed/timer55.mpj" "$scratch/project-without-extension"
for file in "$scratch/installed/timer55.mpj" "$scratch/project-without-extension"; do
  type=$(XDG_DATA_DIRS="$root/usr/share:/usr/share" gio info -a standard::content-type "$file" 2>/dev/null)
  [[ $type == *application/x-lumo-project* ]] || fail "$(basename "$file") is not seen as a project: $type"
done
grep -q '^MimeType=application/x-lumo-project;' "$root/usr/share/applications/org.lumo.Lumo.desktop" \
  || fail "the desktop entry does not open projects"

# The checkers of each kind of file.
desktop-file-validate "$root/usr/share/applications/org.lumo.Lumo.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.lumo.Lumo.metainfo.xml" >"$scratch/appstream" 2>&1 \
  || { cat "$scratch/appstream"; fail "appstreamcli"; }
for page in lumo lumo-ide; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page.1: $warnings"
done
zcat "$root/usr/share/man/man1/lumo.1.gz" | grep -q '^\.SS update' || fail "lumo.1 lacks a command"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" "$toolchain_deb" || fail "lintian"
echo "check-package: $(basename "$deb") and $(basename "$toolchain_deb") hold and run what they should"
