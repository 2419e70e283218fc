import shutil
import struct
import subprocess
import uuid

import pytest

from conftest import ROOT
from kernel_boot import add_stored_variable
from machine import OVMF_VARS
from setup_screen import press_until
from update_request import REQUEST_MADE, REQUEST_SEEN, UPDATE_STARTED, esp_disk, request_disk, wait_for_output

PASSED = "Board diagnostics: all tests passed."
SYSTEM_IDS_GUID = uuid.UUID("72CB10A8-B2E3-407F-98FA-1B25C58AF28B")
FEATURE_DEFAULT_UNIT, FEATURE_RECOVERY_PARTITION = 0x4000, 0x10000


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
    return press_until(machine, "f2", "Diagnostics")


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


def bank_after_restart(output):
    """The upper CMOS bank as the request application saw it after the restart."""
    line = output[output.index(REQUEST_SEEN):]
    return line[:line.index(".")]


def test_a_requested_update_survives_the_restart_and_starts_the_signed_application(start, firmware, tmp_path):
    machine = start(disks=[request_disk(firmware, tmp_path)])
    output = wait_for_output(machine, REQUEST_SEEN, timeout=240)
    assert output.index(REQUEST_MADE) < output.index(UPDATE_STARTED) < output.index(REQUEST_SEEN)
    # The request code written before the restart is still in the bank after it; the firmware has taken
    # the request (CB) and marked the application as started (CC = 12).
    assert bank_after_restart(output).endswith("CA=01 CB=00 CC=0C")


def test_an_update_application_with_one_byte_changed_is_refused(start, firmware, tmp_path):
    machine = start(disks=[request_disk(firmware, tmp_path, tamper=True)])
    output = wait_for_output(machine, REQUEST_SEEN, timeout=240)
    assert REQUEST_MADE in output
    assert "Board update: started" not in output
    assert bank_after_restart(output).endswith("CA=01 CB=00 CC=FF")  # not started


def test_f11_starts_the_recovery_loader(start, firmware, tmp_path):
    # The factory's feature codes offer System Recovery on this unit.
    variables = tmp_path / "vars.fd"
    shutil.copyfile(OVMF_VARS, variables)
    add_stored_variable(variables, "BVSYSID", SYSTEM_IDS_GUID,
                        struct.pack("<Q4s", FEATURE_DEFAULT_UNIT | FEATURE_RECOVERY_PARTITION, b"USA"))
    disk = esp_disk(tmp_path / "recovery.img",
                    {"EFI/BV/SystemRecovery/bootmgfw.efi": firmware / "recovery_loader.efi"})
    machine = start(disks=[disk])
    press_until(machine, "f11", "Recovery loader: started.")
