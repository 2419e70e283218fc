"""Debian's Linux kernel on a disk, and a boot option for it, for the machine tests.

The disk (tools/linux_disk.sh) holds the kernel and a tiny initramfs whose /init reports on the serial
port what Linux found, one "probe: NAME VALUE" line each, and then restarts the machine with
"reboot -f". The command line asks Linux to restart through the firmware's ResetSystem.

The boot option is written into the firmware's variable store before the machine starts, as an
operating system's installer would have left it: nothing in setup creates an option with a command
line. The store's records are those that test_settings.stored_variable reads.

    disk = make_linux_disk(folder)
    store_kernel_option(tmp_path / "vars.fd", disk)  # before start(): the machine keeps the store
    machine = start(disks=[disk])
    reports, end = linux_reports(machine)  # reports["cmdline"], ...; a restart's come after `end`
"""

import re
import shutil
import struct
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from conftest import ROOT
from machine import OVMF_VARS, Machine

GLOBAL_VARIABLE = uuid.UUID("8BE4DF61-93CA-11D2-AA0D-00E098032B8C")
KERNEL = r"\EFI\Linux\vmlinuz.efi"
INITRD = r"\EFI\Linux\initrd.img"
COMMAND_LINE = rf"console=ttyS0 reboot=efi initrd={INITRD}"
OPTION_NUMBER = 0x0100
DESCRIPTION = "Debian Linux"
LOAD_OPTION_ACTIVE = 0x1
SECTOR = 512


def make_linux_disk(folder: Path) -> Path:
    if not list(Path("/boot").glob("vmlinuz-*")):
        pytest.fail("no Linux kernel in /boot: tools/prerequisites.sh installs linux-image-amd64")
    disk = folder / "linux.img"
    subprocess.run(["bash", ROOT / "tools" / "linux_disk.sh", disk], check=True)
    return disk


def first_partition(disk: Path) -> tuple[bytes, int, int]:
    """The GPT's first partition: its unique GUID (as stored), first sector and size in sectors."""
    with open(disk, "rb") as image:
        image.seek(SECTOR)
        header = image.read(92)
        entries, _, entry_size = struct.unpack_from("<QII", header, 72)
        image.seek(entries * SECTOR)
        entry = image.read(entry_size)
    unique, first, last = struct.unpack_from("<16x16sQQ", entry)
    return unique, first, last - first + 1


def device_path_node(kind: int, subtype: int, body: bytes) -> bytes:
    return struct.pack("<BBH", kind, subtype, 4 + len(body)) + body


def kernel_option(disk: Path, command_line: str = COMMAND_LINE) -> bytes:
    """An EFI load option for the kernel file, its partition named in hard-drive short form, with the
    command line (UCS-2, as the kernel's EFI stub reads it) as its optional data."""
    signature, start, size = first_partition(disk)
    gpt_partition, guid_signature = 2, 2
    partition = device_path_node(4, 1, struct.pack("<IQQ16sBB", 1, start, size, signature, gpt_partition,
                                                   guid_signature))
    file = device_path_node(4, 4, (KERNEL + "\0").encode("utf-16-le"))
    path = partition + file + struct.pack("<BBH", 0x7F, 0xFF, 4)
    description = (DESCRIPTION + "\0").encode("utf-16-le")
    return (struct.pack("<IH", LOAD_OPTION_ACTIVE, len(path)) + description + path +
            command_line.encode("utf-16-le"))


def add_stored_variable(image: Path, name: str, guid: uuid.UUID, value: bytes, attributes: int = 7):
    """Appends a variable to the firmware's store image behind its last record."""
    store = bytearray(image.read_bytes())
    header = struct.Struct("<HBxIQ16sIII16s")  # as test_settings.stored_variable reads it
    key = (name + "\0").encode("utf-16-le")
    # The records follow the volume's header (its length at 0x30) and the store's 28-byte header.
    at = struct.unpack_from("<H", store, 0x30)[0] + 28
    while struct.unpack_from("<H", store, at)[0] == 0x55AA:
        name_size, data_size = header.unpack_from(store, at)[6:8]
        assert store[at + header.size:at + header.size + name_size] != key, f"{name} is stored already"
        at = (at + header.size + name_size + data_size + 3) & ~3
    record = header.pack(0x55AA, 0x3F, attributes, 0, bytes(16), 0, len(key), len(value), guid.bytes_le)
    record += key + value
    assert store[at:at + len(record)] == b"\xff" * len(record), "the store is full"
    store[at:at + len(record)] = record
    image.write_bytes(bytes(store))


def store_kernel_option(variables: Path, disk: Path, command_line: str = COMMAND_LINE, first: bool = True):
    """A new machine's store with the kernel's Boot####: first in BootOrder, or, without `first`, left
    for the boot manager to add behind the options that the board makes."""
    shutil.copyfile(OVMF_VARS, variables)
    add_stored_variable(variables, f"Boot{OPTION_NUMBER:04X}", GLOBAL_VARIABLE,
                        kernel_option(disk, command_line))
    if first:
        add_stored_variable(variables, "BootOrder", GLOBAL_VARIABLE, struct.pack("<H", OPTION_NUMBER))


def wait_for_serial(machine: Machine, pattern: str, after: int = 0, timeout: float = 120) -> re.Match:
    """Waits until the serial output from byte `after` on matches the pattern."""
    matcher = re.compile(pattern.encode())
    deadline = time.monotonic() + timeout
    while True:
        if found := matcher.search(machine.serial_log.read_bytes(), after):
            return found
        if time.monotonic() > deadline or machine.process.poll() is not None:
            raise AssertionError(f"no {pattern!r} on the serial port; the screen shows:\n{machine.text()}")
        with machine.lock:
            machine.lock.wait(0.5)


def linux_reports(machine: Machine, after: int = 0, timeout: float = 120) -> tuple[dict[str, str], int]:
    """The probe's lines of the next Linux run, by name, and where its last line ends in the output."""
    done = wait_for_serial(machine, r"probe: done [^\r\n]*", after, timeout)
    lines = machine.serial_log.read_bytes()[after:done.end()].decode("latin-1")
    return dict(re.findall(r"^probe: (\S+) ?([^\r\n]*)", lines, re.MULTILINE)), done.end()


def efi_variable(reports: dict[str, str], name: str) -> tuple[int, bytes]:
    """A variable as Linux read it: its attributes and data."""
    raw = bytes.fromhex(reports[f"variable.{name}"])
    return struct.unpack_from("<I", raw)[0], raw[4:]
