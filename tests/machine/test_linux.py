"""Debian's Linux kernel, booted by the board through a Boot#### whose optional data is its command line
(see kernel_boot for the disk, the option and what Linux reports)."""

import re
import struct
import uuid

import pytest

from kernel_boot import (COMMAND_LINE, OPTION_NUMBER, add_stored_variable, efi_variable, kernel_option,
                         linux_reports, make_linux_disk, store_kernel_option, wait_for_serial)
from test_settings import QUIET_BOOT_OFFSET, SETUP_PASSWORD_GUID
from update_request import UPDATE_STARTED, request_disk

POST_SCREEN = "Press the ESC key for Startup Menu"
SYSTEM_IDS_GUID = uuid.UUID("72CB10A8-B2E3-407F-98FA-1B25C58AF28B")
FEATURE_DEFAULT_UNIT, FEATURE_FIRST_LOGO = 0x4000, 0x10000


@pytest.fixture(scope="module")
def linux_disk(tmp_path_factory):
    return make_linux_disk(tmp_path_factory.mktemp("linux"))


def boot_graphics_tables(reports: dict[str, str]) -> list[bytes]:
    tables = [bytes.fromhex(value) for name, value in reports.items() if name.startswith("table.BGRT")]
    assert len(tables) == int(reports["bgrt-count"])
    return tables


def assert_runtime_services_worked(reports: dict[str, str]):
    assert reports["boot-services"] == "ended"
    assert reports["runtime-faults"] == "0"


def assert_restarted_through_the_firmware(machine, end: int):
    """After the probe's last line, Linux restarts through the firmware's ResetSystem (reboot=efi), and
    the POST screen comes again. A ResetSystem that faulted would make Linux say so and restart
    through the old PC ways instead."""
    post = wait_for_serial(machine, POST_SCREEN, after=end, timeout=60)
    between = machine.serial_log.read_bytes()[end:post.start()]
    assert b"reboot: Restarting system" in between
    assert b"efi_reset_system() buggy" not in between and b"Runtime Services are disabled" not in between


def test_linux_boots_from_its_option_and_restarts_through_the_firmware(start, linux_disk, tmp_path):
    store_kernel_option(tmp_path / "vars.fd", linux_disk)
    machine = start(disks=[linux_disk])
    reports, end = linux_reports(machine)
    assert reports["cmdline"] == COMMAND_LINE
    assert_runtime_services_worked(reports)
    # Linux reads the variables through the runtime services: the option it came from, and the options.
    assert efi_variable(reports, "BootCurrent") == (6, struct.pack("<H", OPTION_NUMBER))
    assert efi_variable(reports, f"Boot{OPTION_NUMBER:04X}") == (7, kernel_option(linux_disk))
    attributes, order = efi_variable(reports, "BootOrder")
    assert attributes == 7 and struct.unpack_from("<H", order)[0] == OPTION_NUMBER
    # The text POST screen covered the firmware's logo, and no table describes it any more.
    assert boot_graphics_tables(reports) == []
    assert_restarted_through_the_firmware(machine, end)


def test_in_quiet_boot_linux_sees_one_boot_graphics_table_ours(start, linux_disk, tmp_path):
    variables = tmp_path / "vars.fd"
    store_kernel_option(variables, linux_disk)
    # The factory's feature codes decide whether the unit has a logo: the default unit's, and the first
    # logo's. Quiet boot is on, as setup stores it (test_settings), and no password is set.
    add_stored_variable(variables, "BVSYSID", SYSTEM_IDS_GUID,
                        struct.pack("<Q4s", FEATURE_DEFAULT_UNIT | FEATURE_FIRST_LOGO, b"USA"))
    add_stored_variable(variables, "SetupPassword", SETUP_PASSWORD_GUID, bytes(QUIET_BOOT_OFFSET) + b"\x01")
    machine = start(disks=[linux_disk])
    reports, _ = linux_reports(machine)
    assert_runtime_services_worked(reports)
    [table] = boot_graphics_tables(reports)
    assert table[0:4] == b"BGRT" and len(table) == 56 and sum(table) % 256 == 0
    assert table[10:16] == b"FOYER "
    assert table[38] & 1  # the logo was still on the screen when Linux started
    assert reports["bgrt-image"] == "BM"  # the logo it points to outlived boot services


def test_linux_still_restarts_through_the_firmware_after_an_update_application_has_run(
        start, firmware, linux_disk, tmp_path):
    # The request disk's loader boots first, from the option that the board makes for it; the kernel's
    # option is added behind it.
    store_kernel_option(tmp_path / "vars.fd", linux_disk, first=False)
    machine = start(disks=[request_disk(firmware, tmp_path), linux_disk])
    updated = wait_for_serial(machine, re.escape(UPDATE_STARTED), timeout=240)
    reports, end = linux_reports(machine, after=updated.end())
    assert reports["cmdline"] == COMMAND_LINE
    assert_runtime_services_worked(reports)
    assert_restarted_through_the_firmware(machine, end)
