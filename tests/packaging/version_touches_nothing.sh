#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Answering the command line creates no settings file and opens no device:
# the program is traced and every file it opens is looked at.
#   version_touches_nothing.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# LeakSanitizer cannot run under a tracer; the sanitizer run checks leaks elsewhere.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

for args in --version --help --frobnicate; do
    config=$work/config-${args#--}
    mkdir "$config"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$config" \
        strace -f -qq -e trace=open,openat,openat2,creat -o "$work/trace" \
        "$program" $args >/dev/null 2>&1 || status=$?
    [ "$args" != --frobnicate ] || [ "$status" = 2 ] || fail "$args exited $status"
    [ "$args" = --frobnicate ] || [ "$status" = 0 ] || fail "$args exited $status"
    grep -q 'open' "$work/trace" || fail "the trace saw no file opened at all"
    [ -z "$(ls -A "$config")" ] || fail "$args left $(ls -A "$config") in the settings folder"
    if grep -E '"/dev/(tty|pts|serial|ttyS|ttyUSB|ttyACM)' "$work/trace"; then
        fail "$args opened a terminal device"
    fi
    if grep -F 'Tavolin' "$work/trace"; then
        fail "$args opened the settings file"
    fi
done
echo "--version, --help and a wrong option leave the settings and the ports alone"
