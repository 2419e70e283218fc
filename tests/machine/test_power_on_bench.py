"""Power-on to the first line of a boot loader, with a POST delay of 0: the board and the driver booting
Debian's kernel from its Boot####, against the same firmware starting the same kernel with QEMU's
-kernel. The ratio of the medians must stay at most 1.25.

A benchmark, not a test: it runs only with FOYER_BENCH=1 (FOYER_BENCH_ROUNDS rounds, 5 by default), so
./check collects it and skips it. The two kinds of start alternate, so that a busy machine slows both.

    FOYER_BENCH=1 FOYER_FIRMWARE=build/firmware /usr/bin/python3 -m pytest -s \
        tests/machine/test_power_on_bench.py
"""

import os
import shutil
import statistics
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from kernel_boot import (COMMAND_LINE, SECTOR, first_partition, make_linux_disk, store_kernel_option,
                         wait_for_serial)
from machine import OVMF_VARS, qemu_command
from test_settings import enter_setup, open_start_up, stored_variable

pytestmark = pytest.mark.skipif(os.environ.get("FOYER_BENCH") != "1",
                                reason="a benchmark: FOYER_BENCH=1 runs it")

# The kernel's EFI stub prints its first line on the firmware's console only with efi=debug.
BENCH_COMMAND_LINE = COMMAND_LINE + " efi=debug"
FIRST_LINE = b"EFI stub: "
BOUND = 1.25
SETUP_GUID = uuid.UUID("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9")
POST_DELAY_OFFSET = 71


@pytest.fixture(scope="module")
def linux_disk(tmp_path_factory):
    return make_linux_disk(tmp_path_factory.mktemp("linux"))


def seconds_to_first_line(command: list[str], timeout: float = 120) -> float:
    """Starts QEMU and times it until the loader's first line comes out of the serial port."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    seen = b""
    try:
        while chunk := process.stdout.read1(4096):
            seen = seen[-len(FIRST_LINE):] + chunk
            if FIRST_LINE in seen:
                return time.monotonic() - started
            if time.monotonic() - started > timeout:
                break
        raise AssertionError(f"no {FIRST_LINE!r} within {timeout} s")
    finally:
        process.kill()
        process.wait()


def listed(seconds: list[float]) -> str:
    return ", ".join(f"{t:.2f}" for t in seconds)


def files_of_disk(disk: Path, folder: Path) -> tuple[Path, Path]:
    """The kernel and the initramfs, copied out of the disk's EFI system partition."""
    _, start, _ = first_partition(disk)
    partition = f"{disk}@@{start * SECTOR}"
    copies = folder / "vmlinuz.efi", folder / "initrd.img"
    for copy in copies:
        subprocess.run(["mcopy", "-o", "-i", partition, f"::/EFI/Linux/{copy.name}", copy], check=True)
    return copies


def prepare_board(start, disk: Path):
    """Boots the kernel through the board once, untimed, and makes sure that the POST does not wait:
    a store without "Setup" has no delay, else setup sets it to none."""
    machine = start(disks=[disk])
    wait_for_serial(machine, FIRST_LINE.decode())
    machine.close()
    setup = stored_variable(machine.vars, "Setup", SETUP_GUID)
    if setup is None or setup[POST_DELAY_OFFSET] == 0:
        return
    machine = start(disks=[disk])
    enter_setup(machine)
    open_start_up(machine)
    for _ in range(2):
        machine.press("left")
        time.sleep(0.3)
    machine.wait_for(r"POST Delay\s+>?None", regex=True)
    # F10 accepts the pop-up, F10 again selects "Save Changes and Exit", and Enter asks.
    for key in ("f10", "f10", "ret"):
        machine.press(key)
        time.sleep(0.5)
    machine.wait_for(r"\bYes\b.*\bNo\b", regex=True)
    machine.press("ret")
    wait_for_serial(machine, FIRST_LINE.decode())
    machine.close()
    assert stored_variable(machine.vars, "Setup", SETUP_GUID)[POST_DELAY_OFFSET] == 0


def test_power_on_to_the_loader_costs_at_most_a_quarter_more_than_starting_it_directly(
        start, firmware, linux_disk, tmp_path):
    variables = tmp_path / "vars.fd"
    store_kernel_option(variables, linux_disk, BENCH_COMMAND_LINE)
    prepare_board(start, linux_disk)
    kernel, initrd = files_of_disk(linux_disk, tmp_path)

    through_board, direct = [], []
    for _ in range(int(os.environ.get("FOYER_BENCH_ROUNDS", "5"))):
        # Every start is a power-on with the same store: the prepared one, or a new machine's.
        started = tmp_path / "started-vars.fd"
        shutil.copyfile(variables, started)
        board = qemu_command(firmware / "board.efi", started, [linux_disk])
        through_board.append(seconds_to_first_line(board))
        shutil.copyfile(OVMF_VARS, started)
        direct_start = qemu_command(kernel, started, [linux_disk])
        direct_start += ["-initrd", str(initrd), "-append", BENCH_COMMAND_LINE]
        direct.append(seconds_to_first_line(direct_start))

    ratio = statistics.median(through_board) / statistics.median(direct)
    print(f"\nPower-on to the loader's first line, in seconds: through the board {listed(through_board)};"
          f" with -kernel {listed(direct)}; ratio of the medians {ratio:.2f} (at most {BOUND})")
    assert ratio <= BOUND
