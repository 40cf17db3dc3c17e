#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages as the README says, checks what each holds and
# needs against the build's own lists, runs lintian on each, and runs the
# program unpacked from its package.
#   deb_package.sh BUILD_DIR VERSION BOARD_PACKAGE(0|1) "HEX IMAGES" "SOURCES" GUIDE
set -euo pipefail
build=$1 version=$2 board=$3 hexes=$4 sources=$5 guide=$6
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
arch=$(dpkg --print-architecture)
declare -A debs=([quorvane]=$work/quorvane_${version}_$arch.deb)
[ "$board" = 1 ] && debs[quorvane-board]=$work/quorvane-board_${version}_$arch.deb
[ -n "$hexes" ] && debs[quorvane-firmware]=$work/quorvane-firmware_${version}_all.deb
made=$(cd "$work" && ls -- *.deb)
[ "$(echo "$made" | wc -l)" = "${#debs[@]}" ] ||
    fail "cpack made $(echo $made), expected ${!debs[*]}"

field() { dpkg-deb --field "${debs[$1]}" "$2"; }
files() { cat "$work/$1.files"; }
holds() { grep -qx -- "$2" "$work/$1.files" || fail "$1 lacks $2"; }
lacks() { ! grep -q -- "$2" "$work/$1.files" || fail "$1 holds $(grep -- "$2" "$work/$1.files")"; }

for p in "${!debs[@]}"; do
    [ -f "${debs[$p]}" ] || fail "no $(basename "${debs[$p]}"); cpack made: $made"
    dpkg-deb --contents "${debs[$p]}" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' >"$work/$p.files"
    [ "$(field "$p" Package)" = "$p" ] || fail "Package: $(field "$p" Package)"
    [ "$(field "$p" Version)" = "$version" ] || fail "$p Version: $(field "$p" Version)"
    [ -n "$(field "$p" Maintainer)" ] || fail "$p has no Maintainer"
    # Debian wants each package's licence and changelog under its own name.
    holds "$p" "/usr/share/doc/$p/copyright"
    holds "$p" "/usr/share/doc/$p/changelog.gz"
    outside=$(files "$p" | grep -v '^/usr/' || true)
    [ -z "$outside" ] || fail "$p installs outside /usr: $outside"
    # Errors and warnings fail; the informational tags are listed for the record.
    lintian --fail-on error,warning --display-info "${debs[$p]}" >"$work/lintian.log" 2>&1 || {
        cat "$work/lintian.log" >&2
        fail "lintian on $p"
    }
    cat "$work/lintian.log"
done
# dpkg refuses a file that two packages hold, so installing them together
# would fail.
twice=$(for p in "${!debs[@]}"; do files "$p"; done | sort | uniq -d)
[ -z "$twice" ] || fail "more than one package holds: $twice"

# The program: the libraries it links (found by dpkg-shlibdeps) and Qt's
# display plugins; nothing of gpsim or GTK, whose share the board alone takes.
depends=$(field quorvane Depends)
for dep in libqt6widgets6 libqt6serialport6 libc6 qt6-qpa-plugins; do
    echo "$depends" | grep -qw "$dep" || fail "the program's Depends lack $dep: $depends"
done
echo "$depends" | grep -Eqi 'gpsim|gtk' && fail "the program's Depends name gpsim or GTK: $depends"
field quorvane Recommends | grep -qw qt6-wayland ||
    fail "the program's Recommends lack qt6-wayland: $(field quorvane Recommends)"
holds quorvane /usr/bin/quorvane
holds quorvane /usr/share/man/man1/quorvane.1.gz
lacks quorvane quorvane-board
lacks quorvane /usr/share/quorvane/firmware/

if [ "$board" = 1 ]; then
    holds quorvane-board /usr/bin/quorvane-board
    holds quorvane-board /usr/share/man/man1/quorvane-board.1.gz
    field quorvane-board Depends | tr ',' '\n' | grep -Eq '^ *gpsim( |$)' ||
        fail "the board's Depends lack gpsim: $(field quorvane-board Depends)"
    field quorvane-board Recommends | grep -qw quorvane-firmware ||
        fail "the board does not recommend the firmware: $(field quorvane-board Recommends)"
    field quorvane Suggests | grep -qw quorvane-board ||
        fail "the program does not suggest the board: $(field quorvane Suggests)"
fi

root=$work/root
dpkg-deb --extract "${debs[quorvane]}" "$root"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
    "$root/usr/bin/quorvane" --version) || fail "the unpacked program's --version exited $?"
[ "$out" = "quorvane $version" ] || fail "the unpacked program printed: $out"

if [ -z "$hexes" ]; then
    field quorvane Description | grep -q "made no firmware" ||
        fail "a build without firmware does not say so"
    echo "${!debs[*]} built and lintian clean; no firmware; the unpacked program answers $out"
    exit 0
fi

# The firmware: every image the build made, byte for byte, its sources and
# the guide, the same for every architecture.
[ "$(field quorvane-firmware Architecture)" = all ] ||
    fail "quorvane-firmware is for $(field quorvane-firmware Architecture), not all"
dir=/usr/share/quorvane/firmware
dpkg-deb --extract "${debs[quorvane-firmware]}" "$root"
for f in $hexes; do
    holds quorvane-firmware "$dir/$f"
    cmp -s "$build/firmware/$f" "$root$dir/$f" || fail "the package's $f is not the one built"
done
for f in $sources; do
    holds quorvane-firmware "$dir/$f"
done
# The shipped sources assemble, in their folder, into the shipped images.
for f in $hexes; do
    rate=${f#quorvane-servo-} rate=${rate%.hex}
    case $rate in
    auto) args=(quorvane-servo-auto.asm) ;;
    4800 | 9600) args=(-D "BAUD=$rate" quorvane-servo-fast.asm) ;;
    *) args=(-D "BAUD=$rate" quorvane-servo.asm) ;;
    esac
    (cd "$root$dir" && gpasm -q -o "$work/$f" "${args[@]}") >/dev/null 2>&1 ||
        fail "the package's sources do not assemble $f"
    cmp -s "$work/$f" "$root$dir/$f" || fail "the package's sources make another $f"
done
expected=$(for f in $hexes $sources; do echo "$dir/$f"; done | sort)
shipped=$(files quorvane-firmware | grep "^$dir/" | sort)
[ "$expected" = "$shipped" ] || fail "the firmware folder holds $(echo $shipped), not $(echo $expected)"
lacks quorvane-firmware /usr/bin/
doc=/usr/share/doc/quorvane-firmware/$guide
holds quorvane-firmware "$doc"
for f in $hexes; do
    zgrep -qF "$f" "$root$doc" || fail "the guide does not name $f"
done

# The manual pages name every image, the one that finds the rate first, and
# say what it does with the first command.
pages=(quorvane)
[ "$board" = 1 ] && pages+=(quorvane-board) &&
    dpkg-deb --extract "${debs[quorvane-board]}" "$root"
for page in "${pages[@]}"; do
    text=$(LC_ALL=C MANWIDTH=200 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | col -b)
    named=$(echo "$text" | grep -oE 'quorvane-servo-[a-z0-9]+\.hex' | uniq)
    for f in $hexes; do
        echo "$named" | grep -qx "$f" || fail "$page(1) does not name $f"
    done
    case " $hexes " in
    *" quorvane-servo-auto.hex "*)
        [ "$(echo "$named" | head -1)" = quorvane-servo-auto.hex ] ||
            fail "$page(1) names $(echo "$named" | head -1) before the image that finds the rate"
        echo "$text" | grep -q "obeys from the first command" ||
            fail "$page(1) does not say which command the board obeys first"
        ;;
    esac
done
echo "${!debs[*]} built and lintian clean; firmware: $hexes $sources; the unpacked program answers $out"
