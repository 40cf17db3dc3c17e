#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures the sources as a machine without gpasm, pkg-config or gpsim's
# headers would (the folders of installed programs hidden from CMake's
# search): cpack is to make the program's package alone, and CMake and the
# package's description are to say why.
#   packages_without_tools.sh CMAKE SOURCE_DIR GENERATOR MAKE_PROGRAM CXX_COMPILER
set -euo pipefail
cmake=$1 source=$2 generator=$3 make=$4 cxx=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" -S "$source" -B "$work" -G "$generator" "-DCMAKE_IGNORE_PATH=/usr/bin;/bin;/usr/local/bin" \
    -DCMAKE_MAKE_PROGRAM="$make" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_AR="$(command -v ar)" -DCMAKE_RANLIB="$(command -v ranlib)" >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log" >&2
    fail "configure"
}
log=$(tr -s ' \n' ' ' <"$work/configure.log")
for said in "cpack makes no quorvane-board package" "cpack makes no quorvane-firmware package"; do
    echo "$log" | grep -qF "$said" || fail "CMake does not say: $said"
done
config=$work/CPackConfig.cmake
grep -qx 'set(CPACK_COMPONENTS_ALL "program")' "$config" ||
    fail "cpack would make: $(grep 'CPACK_COMPONENTS_ALL ' "$config")"
grep -q "This build made no firmware" "$config" || fail "the program's description does not say it has no firmware"
echo "without gpasm and gpsim's headers: the program's package alone, and CMake says why"
