"""The POST services' boxes as an outside application sees them: the probe application, booted from a
disk, shows each box over POST lines of its own, and every box puts back the screen under it."""

import os
import subprocess
import time
from pathlib import Path

import pytest

from machine import ScreenTimeout

PROBE_LINES = [f"Probe: POST line {line}, under the boxes" for line in range(1, 7)]
PARTITION_START, PARTITION_END = 2048, 131038  # sectors of a 64 MiB disk, the backup table after them


def probe_disk(firmware: Path, folder: Path) -> Path:
    """A GPT disk whose EFI system partition boots the probe application as its removable-media file."""
    application = firmware / "post_probe.efi"
    if not application.exists():
        pytest.fail(f"{application} is missing: build the firmware preset first")
    disk = folder / "probe.img"
    with open(disk, "wb") as image:
        image.truncate(64 * 1024 * 1024)
    subprocess.run(["sgdisk", "--clear", f"--new=1:{PARTITION_START}:{PARTITION_END}", "--typecode=1:EF00",
                    disk], check=True, stdout=subprocess.DEVNULL)
    partition = f"{disk}@@{PARTITION_START * 512}"
    subprocess.run(["mformat", "-i", partition, "-T", str(PARTITION_END - PARTITION_START + 1), "-h", "64",
                    "-s", "32", "-F", "::"], check=True)
    subprocess.run(["mmd", "-i", partition, "::/EFI", "::/EFI/BOOT"], check=True)
    subprocess.run(["mcopy", "-i", partition, application, "::/EFI/BOOT/BOOTX64.EFI"], check=True)
    return disk


def start_probe(start, firmware, folder, mode: str):
    """Boots the probe, which waits for its first key: b for the boxes, f for the form."""
    machine = start(disks=[probe_disk(firmware, folder)])
    machine.wait_for("Probe: ready", timeout=120)
    machine.type(mode)
    return machine


class Screens:
    """Screen dumps of the machine, as raw pixels."""

    def __init__(self, machine, folder: Path):
        self.machine, self.folder = machine, folder

    def dump(self, name: str):
        path = self.folder / f"{name}.ppm"
        self.machine.command("screendump", filename=str(path))
        self.machine.command("screendump", filename=str(self.folder / f"{name}.png"), format="png")
        magic, width, height, _, pixels = path.read_bytes().split(maxsplit=4)
        assert magic == b"P6"
        return int(width), int(height), pixels


def changed_box(first, second):
    """The smallest box (left, top, right, bottom) of the pixels that differ between two dumps."""
    width, height, a = first
    assert second[:2] == (width, height)
    b = second[2]
    stride = width * 3
    left, top, right, bottom = width, None, 0, None
    for y in range(height):
        row_a, row_b = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        if row_a == row_b:
            continue
        top = y if top is None else top
        bottom = y + 1
        same_start = len(os.path.commonprefix([row_a, row_b]))
        same_end = len(os.path.commonprefix([row_a[::-1], row_b[::-1]]))
        left = min(left, same_start // 3)
        right = max(right, (stride - same_end + 2) // 3)
    return None if top is None else (left, top, right, bottom)


def region(dump, box):
    width, _, pixels = dump
    left, top, right, bottom = box
    return b"".join(pixels[(y * width + left) * 3:(y * width + right) * 3] for y in range(top, bottom))


def wait_gone(machine, text: str, timeout=20):
    deadline = time.monotonic() + timeout
    while text in machine.text():
        if time.monotonic() > deadline:
            raise ScreenTimeout(f"{text!r} stayed on the screen")
        time.sleep(0.2)
    time.sleep(0.5)  # the rest of the screen follows the row that showed the title


# Each box: its title, the keys that answer it (None: it goes away by itself; the progress box goes when
# the probe closes it at a key), and what the probe reports of its answer at the end.
BOXES = [
    ("Probe Message", ["ret"], "message EFI_SUCCESS answer 0"),
    ("Probe Extended", ["f1"], "extended EFI_SUCCESS key b"),
    ("Probe Progress", ["spc"], "progress EFI_SUCCESS"),
    ("Probe Information", None, "info EFI_SUCCESS"),
    ("Probe Input", list("disk") + ["ret"], 'input EFI_SUCCESS "disk"'),
    ("Probe Menu", ["down", "ret"], "menu EFI_SUCCESS item 1"),
]


def test_each_post_services_box_puts_back_the_screen_under_it(start, firmware, tmp_path):
    machine = start_probe(start, firmware, tmp_path, "b")
    screens = Screens(machine, tmp_path)
    machine.wait_for(PROBE_LINES[-1])
    time.sleep(0.5)
    before = screens.dump("before-1")
    for number, (title, answer, _) in enumerate(BOXES, 1):
        machine.press("spc")  # the probe's wait before the box
        machine.wait_for(title)
        time.sleep(1)
        during = screens.dump(f"during-{number}")
        covered = changed_box(before, during)
        assert covered is not None, f"{title} drew nothing"
        typed = ""
        for key in answer or []:
            if len(key) == 1:  # a character for the text field: each one once the one before shows
                machine.type(key)
                typed += key
                machine.wait_for(f"[{typed}")
            else:
                machine.press(key)
                time.sleep(0.2)
        wait_gone(machine, title)
        after = screens.dump(f"after-{number}")
        assert region(after, covered) == region(before, covered), f"{title} left the screen under it changed"
        if number > 1:
            # The first box puts back the driver's own copy of the screen, which still holds the POST
            # screen that the console dropped when the launch changed the graphics mode; from then on
            # the whole screen comes back.
            assert after[2] == before[2], f"{title} changed the screen outside itself"
        assert all(line in machine.text() for line in PROBE_LINES)
        before = after
    machine.press("spc")
    machine.wait_for("Probe: done.")
    report = "".join(machine.text().split())  # the report wraps at the screen's edge
    for _, _, result in BOXES:
        assert "".join(result.split()) in report
