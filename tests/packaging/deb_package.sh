#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package as the README says, checks it with lintian, and
# runs the program unpacked from it.
#   deb_package.sh BUILD_DIR VERSION "FIRMWARE FILES"
set -euo pipefail
build=$1 version=$2 firmware=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack"
}
deb=$work/quorvane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# The libraries the binary links, found by dpkg-shlibdeps.
for dep in libqt6widgets6 libqt6serialport6 libc6 qt6-qpa-plugins; do
    field Depends | grep -qw "$dep" || fail "Depends lacks $dep: $(field Depends)"
done
field Recommends | grep -qw qt6-wayland || fail "Recommends lacks qt6-wayland: $(field Recommends)"
outside=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
[ -z "$outside" ] || fail "installs outside /usr: $outside"

# Errors and warnings fail; the informational tags are listed for the record.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian"
}
cat "$work/lintian.log"

root=$work/root
dpkg-deb --extract "$deb" "$root"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
    "$root/usr/bin/quorvane" --version) || fail "the unpacked program's --version exited $?"
[ "$out" = "quorvane $version" ] || fail "the unpacked program printed: $out"

# What a board builder flashes: every image the build made (as the build
# lists them), and the source.
[ -f "$root/usr/share/man/man1/quorvane-board.1.gz" ] || fail "no manual page for quorvane-board"
if [ -n "$firmware" ]; then
    for f in $firmware; do
        shipped=$root/usr/share/quorvane/firmware/$f
        [ -s "$shipped" ] || fail "the package lacks the firmware file $f"
        case $f in
        *.hex) cmp -s "$build/firmware/$f" "$shipped" || fail "the package's $f is not the one built" ;;
        esac
    done
else
    field Description | grep -q "carries no firmware" ||
        fail "a package without firmware does not say so"
fi
echo "$(basename "$deb") built, lintian clean of errors and warnings, firmware: ${firmware:-none}, unpacked program answers $out"
