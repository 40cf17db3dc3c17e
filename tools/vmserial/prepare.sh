#!/bin/sh
# Makes what the drivers tests boot: Debian's own kernel, taken from its
# package (nothing is installed), unpacked for a quick boot, and a small
# initramfs of busybox and the modules for the 9p share, USB and ftdi_sio.
#   tools/vmserial/prepare.sh [CACHE_DIR]
# Leaves CACHE_DIR/vmlinux and CACHE_DIR/initrd.gz (by default in the user's
# cache folder, where the drivers tests look); reuses what is there.
set -eu
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-vmserial}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache"
cd "$cache"
if [ -s vmlinux ] && [ -s initrd.gz ] && [ initrd.gz -nt "$here/init" ]; then
    exit 0
fi

# The kernel the metapackage names today.
if [ ! -d kernel ]; then
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1)
    [ -n "$package" ] || { echo "no linux-image-*-amd64 known to apt" >&2; exit 1; }
    rm -rf download && mkdir download
    (cd download && apt-get download -q "$package" >&2)
    dpkg-deb -x download/*.deb kernel.part
    rm -rf download
    mv kernel.part kernel
fi
release=$(ls kernel/lib/modules | head -n 1)
modules=kernel/lib/modules/$release
# The package leaves modules.dep to depmod at install time.
[ -s "$modules/modules.dep" ] || depmod -b "$PWD/kernel" "$release"

# A plain ELF boots through PVH in about half the time of the compressed image:
# find the xz stream in bzImage and unpack it.
if [ ! -s vmlinux ]; then
    image=kernel/boot/vmlinuz-$release
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$image" | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] || { echo "no xz payload in $image" >&2; exit 1; }
    tail -c +"$((offset + 1))" "$image" | xz -dc > vmlinux.part 2>/dev/null || true
    [ -s vmlinux.part ] || { echo "could not unpack $image" >&2; exit 1; }
    mv vmlinux.part vmlinux
fi

# The modules and everything they need, in the order modules.dep gives.
rm -rf initrd && mkdir -p initrd/bin initrd/modules initrd/proc initrd/sys initrd/dev initrd/root initrd/rig
cp /bin/busybox initrd/bin/busybox
for tool in sh seq mount mkdir insmod sleep cat echo chroot ls mknod poweroff ln rm mv dmesg; do
    ln -s busybox "initrd/bin/$tool"
done
: > initrd/modules/order
add_module() {
    line=$(grep "^kernel/.*/$1\.ko[^:]*:" "$modules/modules.dep" | head -n 1)
    if [ -z "$line" ]; then
        grep -q "/$1\.ko\$" "$modules/modules.builtin" && return 0
        echo "module $1 not found" >&2
        exit 1
    fi
    for dep in $(echo "${line#*:}" | tr ' ' '\n' | tac) "${line%%:*}"; do
        name=$(basename "$dep")
        grep -qx "$name" initrd/modules/order && continue
        case "$dep" in
            *.xz) xz -dc "$modules/$dep" > "initrd/modules/${name%.xz}" ;;
            *) cp "$modules/$dep" "initrd/modules/$name" ;;
        esac
        echo "$name" >> initrd/modules/order
    done
}
for m in 9pnet_virtio 9p virtio_pci xhci-pci ftdi_sio; do
    add_module "$m"
done
sed -i 's/\.xz$//' initrd/modules/order
cp "$here/init" initrd/init
chmod +x initrd/init
(cd initrd && find . | cpio -o -H newc --quiet | gzip -1) > initrd.gz.part
mv initrd.gz.part initrd.gz
rm -rf initrd
