# Shared by the four tools of the stand-in C toolchain (sourced, not run).
# They take the command lines the build driver composes and run the generic
# 8-bit tools (sdcc, gpasm, gplink, gpvo) in their place.

tools_folder=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
. "$tools_folder/standin.env"

fail() {
  echo "$(basename "$0"): error: $*"
  exit 1
}

# The device of the generic toolchain that stands in for a chip.
part_of() {
  local part
  part=$(awk -v chip="$1" '$1 == chip { print $2 }' "$tools_folder/standin-parts")
  [ -n "$part" ] || fail "no device for the chip $1"
  echo "$part"
}

# The path as it exists on disk, its components matched without regard to
# letter case (the build driver hands over upper-cased paths). Relative paths
# are taken from the current folder.
resolve() {
  local path=$1
  if [ -e "$path" ]; then
    echo "$path"
    return 0
  fi
  local result rest component entry name found
  if [[ $path == /* ]]; then result=/; rest=${path#/}; else result=.; rest=$path; fi
  local IFS=/
  for component in $rest; do
    [ -n "$component" ] || continue
    if [ -e "${result%/}/$component" ]; then
      result=${result%/}/$component
      continue
    fi
    found=
    for entry in "${result%/}"/* "${result%/}"/.[!.]*; do
      [ -e "$entry" ] || continue
      name=${entry##*/}
      if [ "${name,,}" = "${component,,}" ]; then found=$entry; break; fi
    done
    [ -n "$found" ] || return 1
    result=$found
  done
  [ "$result" = . ] && return 1
  result=${result#./}
  echo "$result"
}
