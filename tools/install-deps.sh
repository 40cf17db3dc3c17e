#!/bin/sh
# Installs what Quorvane needs on Debian (bookworm), skipping what is there.
#   tools/install-deps.sh          to build and run the program and the firmware
#   tools/install-deps.sh --test   also what the tests and the benchmark need
#   tools/install-deps.sh --package  also what cpack needs to make the .deb files
set -eu
# gpsim-dev (with glib's headers, which its own include): the board runs the firmware.
packages="build-essential cmake qt6-base-dev qt6-serialport-dev libgl-dev fonts-dejavu-core gputils gpsim-dev libglib2.0-dev pkg-config"
if [ "${1:-}" = "--test" ]; then
    packages="$packages xvfb xdotool xclip libx11-dev imagemagick libbenchmark-dev gpsim"
    # The install and package checks.
    packages="$packages desktop-file-utils appstream lintian dpkg-dev file strace"
    # The Wayland check (a headless weston) and the accessibility check (AT-SPI
    # on a session bus of its own, read with Debian's pyatspi).
    packages="$packages weston qt6-wayland at-spi2-core python3-pyatspi dbus-daemon"
    packages="$packages dbus-session-bus-common"
    # The drivers tests: a QEMU guest on Debian's own kernel (tools/vmserial).
    packages="$packages qemu-system-x86 busybox-static kmod cpio xz-utils python3"
fi
if [ "${1:-}" = "--package" ]; then
    packages="$packages dpkg-dev file"
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    else
        as_root="sudo"
    fi
    $as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
fi
# The guest's kernel, from its package, into the user's cache folder (not /boot).
if [ "${1:-}" = "--test" ]; then
    PATH=$PATH:/usr/sbin:/sbin "$(dirname "$0")/vmserial/prepare.sh"
fi
