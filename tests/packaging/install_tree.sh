#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks what a desktop and a
# shell user find there.
#   install_tree.sh BUILD_DIR VERSION APP_ID HAS_BOARD_TOOL(0|1) "FIRMWARE FILES"
set -euo pipefail
build=$1 version=$2 id=$3 board=$4 firmware=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

expected=(
    bin/quorvane
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/man/man1/quorvane.1.gz
    share/doc/quorvane/copyright
)
for side in 48 128 256; do
    expected+=("share/icons/hicolor/${side}x${side}/apps/$id.png")
done
[ "$board" = 1 ] && expected+=(bin/quorvane-board share/man/man1/quorvane-board.1.gz)
for f in $firmware; do
    expected+=("share/quorvane/firmware/$f")
done
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/quorvane" ] || fail "bin/quorvane is not executable"

# Each icon has the size its folder promises.
for side in 48 128 256; do
    file "$prefix/share/icons/hicolor/${side}x${side}/apps/$id.png" |
        grep -q "PNG image data, $side x $side," || fail "icon ${side}x${side} has another size"
done
file "$prefix/share/icons/hicolor/scalable/apps/$id.svg" | grep -q "SVG" ||
    fail "the scalable icon is not SVG"

# The entry starts the installed program and names the installed icon.
entry=$prefix/share/applications/$id.desktop
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
exec_cmd=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$prefix/bin/${exec_cmd%% *}" ] || fail "Exec=$exec_cmd is not an installed program"
grep -qx "Icon=$id" "$entry" || fail "Icon= does not name the installed icon $id"
grep -qx "Categories=Utility;Electronics;" "$entry" || fail "Categories"

metainfo=$prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 || {
    cat "$work/appstream.log" >&2
    fail "appstreamcli validate"
}
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in the metadata"

# The manual pages carry the version and format without a complaint.
pages=(quorvane)
[ "$board" = 1 ] && pages+=(quorvane-board)
for page in "${pages[@]}"; do
    zcat "$prefix/share/man/man1/$page.1.gz" |
        grep -q "^\.TH ${page^^} 1 .*\"Quorvane $version\"" ||
        fail "the manual page $page(1) does not carry version $version"
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || fail "man $page: $out"
    [ -z "$out" ] || fail "man $page: $out"
done
# Both pages say where the firmware is, and it is there.
if [ -n "$firmware" ]; then
    for page in "${pages[@]}"; do
        zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.I /usr/share/quorvane/firmware/" ||
            fail "the manual page $page(1) does not say where the firmware is"
    done
    for f in $firmware; do
        case $f in
        *.hex) grep -q '^:00000001FF' "$prefix/share/quorvane/firmware/$f" ||
            fail "$f is not a whole Intel HEX file" ;;
        esac
    done
fi

# The command line, on a console: no display, no platform chosen.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
        "$prefix/bin/quorvane" "$@" >"$work/out" 2>"$work/err"
}
run --version || fail "--version exited $?: $(cat "$work/err")"
[ "$(cat "$work/out")" = "quorvane $version" ] || fail "--version printed: $(cat "$work/out")"
run --help || fail "--help exited $?: $(cat "$work/err")"
for option in "-h, --help" "-v, --version"; do
    grep -qF -- "$option" "$work/out" || fail "--help does not list $option"
done
# What the program does not take: status 2, a short word on stderr, no window.
for args in "--frobnicate" "-x" "/dev/ttyUSB0" "--version=3"; do
    status=0
    run $args || status=$?
    [ "$status" = 2 ] || fail "'$args' exited $status, not 2"
    [ ! -s "$work/out" ] || fail "'$args' printed on stdout"
    [ "$(wc -l <"$work/err")" -le 3 ] && grep -q -- "--help" "$work/err" ||
        fail "'$args' gave no short hint: $(cat "$work/err")"
done
echo "installed tree under $prefix checked"
