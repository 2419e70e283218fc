import shutil
import subprocess
import time

import pytest

from conftest import ROOT
from machine import ScreenTimeout

PASSED = "Board diagnostics: all tests passed."


def demo_disk(firmware, folder, tamper=None):
    """The demo disk with the build's signed applications; tamper names one whose byte is changed."""
    applications = folder / "apps"
    shutil.copytree(firmware / "apps", applications)
    if tamper:
        image = applications / tamper
        data = bytearray(image.read_bytes())
        data[len(data) // 2] ^= 0x01
        image.write_bytes(bytes(data))
    disk = folder / "demo.img"
    subprocess.run(["bash", ROOT / "tools" / "demo_disk.sh", disk, applications], check=True)
    return disk


def request_diagnostics(machine):
    """Presses F2 through POST until the driver takes the request."""
    deadline = time.monotonic() + 60
    while True:
        machine.press("f2")
        try:
            return machine.wait_for("Diagnostics", timeout=0.5)
        except ScreenTimeout:
            if time.monotonic() > deadline:
                raise


@pytest.fixture
def diagnostics(firmware):
    if not (firmware / "apps" / "EFI" / "BV" / "Tessvane" / "Tessvane.s12").exists():
        pytest.fail("the firmware build made no signed diagnostics")


def test_f2_runs_the_signed_diagnostics(start, firmware, tmp_path, diagnostics):
    machine = start(disks=[demo_disk(firmware, tmp_path)])
    request_diagnostics(machine)
    machine.wait_for(PASSED)
    machine.press("ret")
    machine.wait_for("Processor Type:")


def test_diagnostics_with_one_byte_changed_do_not_run(start, firmware, tmp_path, diagnostics):
    machine = start(disks=[demo_disk(firmware, tmp_path, tamper="EFI/BV/Tessvane/Tessvane.efi")])
    request_diagnostics(machine)
    # The boot goes on to the disk's loader without the application having run.
    machine.wait_for("Reboot Into Firmware Interface", timeout=90)
    assert PASSED not in machine.serial_log.read_text(encoding="cp437")
