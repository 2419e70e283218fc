#!/usr/bin/env bash
# Writes a 64 MiB GPT disk image whose EFI system partition holds a real boot loader, Debian's
# systemd-boot, as the removable-media boot file. Needs mtools and gdisk, not root. A folder of signed
# applications (the firmware build's apps/) is copied onto the partition's root as it stands. With a
# title, the loader's menu shows one entry of that name, so two such disks can be told apart.
#   demo_disk.sh [--title <title>] <image> [<applications folder>]
set -euo pipefail
usage="usage: $0 [--title <title>] <image> [<applications folder>]"
title=""
if [[ "${1:-}" == --title ]]; then
  (($# >= 2)) || { echo "$usage" >&2; exit 2; }
  title="$2"
  shift 2
fi
(($# == 1 || $# == 2)) || { echo "$usage" >&2; exit 2; }
disk="$1"
applications="${2:-}"
loader=/usr/lib/systemd/boot/efi/systemd-bootx64.efi
[[ -f "$loader" ]] || { echo "$loader is missing: install systemd-boot-efi" >&2; exit 1; }

sector=512
start=2048
sectors=$((64 * 1024 * 1024 / sector))
end=$((sectors - 34))  # the backup partition table takes the last 33 sectors
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

truncate -s $((sectors * sector)) "$work/disk.img"
sgdisk --clear --new=1:$start:$end --typecode=1:EF00 --change-name=1:"EFI system partition" "$work/disk.img" >/dev/null
partition="$work/disk.img@@$((start * sector))"
mformat -i "$partition" -T $((end - start + 1)) -h 64 -s 32 -F -v DEMO ::
mmd -i "$partition" ::/EFI ::/EFI/BOOT ::/loader
mcopy -i "$partition" "$loader" ::/EFI/BOOT/BOOTX64.EFI
# Without an entry of its own, the loader shows its menu and waits.
printf 'timeout menu-force\n' >"$work/loader.conf"
mcopy -i "$partition" "$work/loader.conf" ::/loader/loader.conf
if [[ -n "$title" ]]; then
  # The entry starts a copy of the loader; it is there to be seen in the menu.
  printf 'title %s\nefi /EFI/demo/loader.efi\n' "$title" >"$work/entry.conf"
  mmd -i "$partition" ::/EFI/demo ::/loader/entries
  mcopy -i "$partition" "$loader" ::/EFI/demo/loader.efi
  mcopy -i "$partition" "$work/entry.conf" ::/loader/entries/demo.conf
fi
if [[ -n "$applications" ]]; then
  mcopy -s -i "$partition" "$applications"/* ::/
fi
mv "$work/disk.img" "$disk"
