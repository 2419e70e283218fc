#!/usr/bin/env bash
# Writes the demo disk (see demo_disk.sh) with Debian's Linux kernel beside its boot loader, ready to
# start as an EFI application through a boot option whose optional data is its command line:
#   \EFI\Linux\vmlinuz.efi   the kernel (its EFI stub makes it a UEFI application)
#   \EFI\Linux\initrd.img    a tiny initramfs: busybox and an /init of ours
# The /init reports what Linux found, one "probe: NAME VALUE" line each on the kernel's console, and
# restarts the machine with "reboot -f". Needs linux-image-amd64, busybox-static, cpio, mtools and
# gdisk, not root.
#   linux_disk.sh <image> [<applications folder>]
set -euo pipefail
(($# == 1 || $# == 2)) || { echo "usage: $0 <image> [<applications folder>]" >&2; exit 2; }
disk="$1"
applications="${2:-}"
tools="$(dirname "$0")"

kernel="$(find /boot -maxdepth 1 -name 'vmlinuz-*' -print | sort -V | tail -n 1)"
[[ -n "$kernel" ]] || { echo "no /boot/vmlinuz-*: install linux-image-amd64" >&2; exit 1; }
release="${kernel#/boot/vmlinuz-}"
efivarfs="/lib/modules/$release/kernel/fs/efivarfs/efivarfs.ko"
[[ -f "$efivarfs" ]] || { echo "$efivarfs is missing: install linux-image-$release" >&2; exit 1; }
busybox=/bin/busybox
# The initramfs has no libraries, so this must be busybox-static's.
[[ -x "$busybox" ]] || { echo "$busybox is missing: install busybox-static" >&2; exit 1; }
command -v cpio >/dev/null || { echo "cpio is missing: install cpio" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

root="$work/initramfs"
mkdir -p "$root/bin" "$root/lib" "$root/proc" "$root/sys" "$root/dev"
cp "$busybox" "$root/bin/busybox"
cp "$efivarfs" "$root/lib/efivarfs.ko"
cat >"$root/init" <<'INIT'
#!/bin/busybox sh
# Reports what the kernel sees of the firmware, one "probe: NAME VALUE" line each, then restarts.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# Variables are reached through the firmware's runtime services, after boot services have ended.
insmod /lib/efivarfs.ko
mount -t efivarfs efivarfs /sys/firmware/efi/efivars

report() { echo "probe: $1 $2"; }
hex() { xxd -p "$1" | tr -d '\n'; }

report cmdline "$(cat /proc/cmdline)"
# The kernel frees the firmware's boot-services memory only after it has ended boot services; a fault in
# a runtime service makes it turn them off.
report boot-services "$(dmesg | grep -q 'Freeing EFI boot services memory' && echo ended || echo running)"
turned_off='EFI Runtime Services are disabled\|disabled EFI Runtime Services'
report runtime-faults "$(dmesg | grep -c "$turned_off")"
# Each efivarfs file is the variable's attributes (4 bytes) and then its data.
for variable in /sys/firmware/efi/efivars/*-8be4df61-93ca-11d2-aa0d-00e098032b8c; do
  name="${variable##*/}"
  case "${name%%-*}" in
    BootCurrent | BootOrder | Boot[0-9A-F][0-9A-F][0-9A-F][0-9A-F])
      report "variable.${name%%-*}" "$(hex "$variable")"
      ;;
  esac
done
tables=/sys/firmware/acpi/tables
report bgrt-count "$(ls "$tables" | grep -c '^BGRT')"
for table in "$tables"/BGRT*; do
  [ -r "$table" ] && report "table.${table##*/}" "$(hex "$table")"
done
# The logo that the table points to, as the kernel kept it: a BMP file.
[ -r /sys/firmware/acpi/bgrt/image ] && report bgrt-image "$(head -c 2 /sys/firmware/acpi/bgrt/image)"
report done "restarting"
sync
reboot -f
INIT
chmod +x "$root/init"

staging="$work/staging"
mkdir -p "$staging/EFI/Linux"
cp "$kernel" "$staging/EFI/Linux/vmlinuz.efi"
(cd "$root" && find . -print | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) |
  gzip -9 -n >"$staging/EFI/Linux/initrd.img"
if [[ -n "$applications" ]]; then
  cp -r "$applications"/. "$staging/"
fi
bash "$tools/demo_disk.sh" "$disk" "$staging"
