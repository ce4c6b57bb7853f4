#!/usr/bin/env bash
# Sets up a Debian 12 machine for Lumo, builds it, and runs the program or
# the tests.
#   ./dev.sh run    install what is missing, build, start on the bundled example
#   ./dev.sh test   install what is missing, build, run every test
#   ./dev.sh windows  install what is missing, cross-build lumo.exe and its zip (build/windows)
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  qt6-base-dev libqscintilla2-qt6-dev libqt6svg6 libxml2-dev libusb-1.0-0-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  bison flex libboost-dev make dpkg-dev xz-utils
  fonts-noto-cjk xvfb xauth imagemagick neovim
  lintian desktop-file-utils appstream man-db shared-mime-info libglib2.0-bin
  umockdev libumockdev-dev
  g++-mingw-w64-x86-64-posix wine wine64 locales
)

install_packages() {
  local missing=()
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Node (20 or newer) and npm run the debug adapter's client tests and the
# VS Code extension's; an existing installation is used as it is.
install_node() {
  if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
    return
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends nodejs npm
}

# The Node test suites, from their committed lock files.
run_node_tests() {
  (cd tests/dap && npm ci --no-audit --no-fund --loglevel=error && LUMO_BIN="$PWD/../../build/bin" npm test)
  (cd editors/vscode && npm ci --no-audit --no-fund --loglevel=error && npm test)
}

jobs=$(nproc 2>/dev/null || echo 2)
# The compiler cache takes builds of another clone of the project (a fresh
# CI folder) as its own: paths are kept relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# The trees that are built to be tested (the sanitized ones and Windows')
# compile each target's sources in batches of a few files (CMake's unity
# build): each batch goes through the shared headers once, which makes a
# build from nothing several times faster. The main tree compiles every file
# by itself, so a file that misses an include of its own still fails there.
batched=-DCMAKE_UNITY_BUILD=ON

build_main() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs"
}

# Clang with AddressSanitizer and UndefinedBehaviorSanitizer: the core tests
# again, and the fuzz targets over their seed corpora.
build_sanitized() {
  CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug "$batched" \
    -DLUMO_SANITIZE=address,undefined -DLUMO_BUILD_FUZZERS=ON -DLUMO_BUILD_BENCHMARKS=OFF -DLUMO_BUILD_IDE=OFF >/dev/null
  cmake --build build/sanitize -j "$jobs"
}

# Clang with ThreadSanitizer: the tests of the emulator link, of the
# virtual emulator (whose device thread runs the program while the host
# talks to it), of the debugger's worker (with the C toolchain, for its C
# programs), of the analysis's scheduler and the language server, the debug
# adapter's suite, and of the USB path (libusb's event thread against the
# umockdev test bed's).
build_thread_sanitized() {
  CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "$batched" \
    -DLUMO_SANITIZE=thread -DLUMO_BUILD_BENCHMARKS=OFF -DLUMO_BUILD_IDE=OFF >/dev/null
  cmake --build build/tsan -j "$jobs" --target emulator_tests sim_tests debugger_tests analysis_tests usb_tests lumo lumo_resources lumo_replay_tool \
    kvcc kvasm kvlink kvvo lumo_c_toolchain
}

# Lumo's C toolchain: the compiler is rebuilt from Debian's source package
# once and kept in the cache folder; the build puts kvcc, kvasm, kvlink,
# kvvo and the linker scripts into the build tree's bin folder, and this
# adds the compiler and the chips' runtime libraries beside them.
toolchain_cache=${LUMO_TOOLCHAIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumo-toolchain}
install_toolchain() {
  toolchain/build-compiler.sh "$toolchain_cache"
  toolchain/install-toolchain.sh "$toolchain_cache/sdcc" "$1"
}

# lumo.exe for Windows: a MinGW-w64 cross build in build/windows over the
# Windows libraries (built once from Debian's sources into the cache
# folder), and the zip.
build_windows() {
  packaging/windows/build-dependencies.sh "$toolchain_cache"
  cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release "$batched" \
    -DLUMO_BUILD_IDE=OFF -DLUMO_BUILD_BENCHMARKS=OFF -DLUMO_WINDOWS_DEPENDENCIES="$toolchain_cache/windows-x64" >/dev/null
  cmake --build build/windows -j "$jobs"
  (cd build/windows && cpack >/dev/null)
}

# The libraries' test programs under Wine (one prefix, made once in the
# build tree), then lumo.exe end to end against the Linux build.
test_windows() {
  packaging/windows/wine-run.sh build/windows/wine-prefix --server 30
  (cd build/windows && ctest -j "$jobs" --output-on-failure)
  tests/e2e/lumo-exe-windows.sh build/bin build/windows/bin build/windows/wine-prefix
}

command=${1:-}
case "$command" in
  run)
    install_packages
    build_main
    install_toolchain build/bin
    example=build/bin/examples/blink41/blink41.mpj
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
      exec build/bin/lumo-ide "$example" "$(dirname "$example")/main.asm"
    fi
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): building the example with the command-line tool instead."
    build/bin/lumo chips
    echo
    build/bin/lumo show "$example"
    echo
    build/bin/lumo build "$example"
    echo
    ;;
  test)
    install_packages
    install_node
    build_main
    install_toolchain build/bin
    (cd build && ctest -j "$jobs" --output-on-failure)
    run_node_tests
    tests/package/check-package.sh build
    build_sanitized
    install_toolchain build/sanitize/bin
    (cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest -j "$jobs" --output-on-failure)
    build_thread_sanitized
    install_toolchain build/tsan/bin
    TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/emulator_tests
    TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/sim_tests
    TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/debugger_tests
    # The analysis's scheduler and the language server's reader and
    # schedulers, each on threads of their own.
    TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/analysis_tests
    # The debug adapter's suite against the thread-sanitized lumo: a race
    # ends the adapter, and the suite's test with it.
    (cd tests/dap && TSAN_OPTIONS=halt_on_error=1 LUMO_BIN="$PWD/../../build/tsan/bin" npm test)
    TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/usb/tsan-suppressions.txt" \
      umockdev-wrapper build/tsan/bin/usb_tests
    build_windows
    test_windows
    ;;
  windows)
    install_packages
    build_windows
    echo "build/windows/bin/lumo.exe, build/windows/package/lumo-windows-x64.zip"
    ;;
  *)
    echo "usage: ./dev.sh run|test|windows" >&2
    exit 2
    ;;
esac
