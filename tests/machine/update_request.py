"""An update requested the way an operating-system tool asks for one, for the machine tests.

The request disk is a small GPT disk whose EFI system partition starts update_request.efi as its boot
loader, with the build's signed update application where the firmware looks for it. Its first start
leaves the request (code 1, "/U") in the upper CMOS bank and restarts the machine; the firmware then
verifies and starts the update application, and every later start of the request application only
shows the bank and returns, so the boot goes on to the next boot option.

To use it in a test of your own:

    from update_request import request_disk, UPDATE_STARTED, wait_for_output
    machine = start(disks=[request_disk(firmware, tmp_path), other_disk])  # the request disk first
    wait_for_output(machine, UPDATE_STARTED)  # the update application has run and returned
    # ... the boot goes on to other_disk; a restart shows REQUEST_SEEN again.

The update application returns at once and the firmware puts its screen back, so what it printed is
looked for in the serial output, not on the screen.
"""

import shutil
import subprocess
import time
from pathlib import Path

UPDATE_APPLICATION = Path("EFI/BV/BIOSUpdate")
UPDATE_STARTED = "Board update: started /U."
REQUEST_MADE = "Update request: made, restarting"
REQUEST_SEEN = "Update request: made before"

SECTOR = 512
FIRST_SECTOR = 2048
DISK_BYTES = 34 * 1024 * 1024  # FAT32 needs some 32 MiB


def esp_disk(image: Path, files: dict[str, Path]) -> Path:
    """A GPT disk with one EFI system partition that holds the files, by their path on the partition."""
    sectors = DISK_BYTES // SECTOR
    last = sectors - 34  # the backup partition table takes the last 33 sectors
    with open(image, "wb") as disk:
        disk.truncate(DISK_BYTES)
    subprocess.run(["sgdisk", "--clear", f"--new=1:{FIRST_SECTOR}:{last}", "--typecode=1:EF00", str(image)],
                   check=True, capture_output=True)
    partition = f"{image}@@{FIRST_SECTOR * SECTOR}"
    subprocess.run(["mformat", "-i", partition, "-T", str(last - FIRST_SECTOR + 1), "-h", "64", "-s", "32",
                    "-F", "-v", "TESTS", "::"], check=True)
    folders = sorted({parent for name in files for parent in Path(name).parents if parent != Path(".")})
    for folder in folders:
        subprocess.run(["mmd", "-i", partition, f"::/{folder}"], check=True)
    for name, source in files.items():
        subprocess.run(["mcopy", "-i", partition, str(source), f"::/{name}"], check=True)
    return image


def request_disk(firmware: Path, folder: Path, tamper: bool = False) -> Path:
    """The request disk; with tamper, one byte of the update application is changed after signing."""
    application = folder / "BvBiosUpdate.efi"
    shutil.copyfile(firmware / "apps" / UPDATE_APPLICATION / "BvBiosUpdate.efi", application)
    if tamper:
        data = bytearray(application.read_bytes())
        data[len(data) // 2] ^= 0x01
        application.write_bytes(bytes(data))
    return esp_disk(folder / "request.img", {
        "EFI/BOOT/BOOTX64.EFI": firmware / "update_request.efi",
        str(UPDATE_APPLICATION / "BvBiosUpdate.efi"): application,
        str(UPDATE_APPLICATION / "BvBiosUpdate.sig"): firmware / "apps" / UPDATE_APPLICATION / "BvBiosUpdate.sig",
    })


def serial_output(machine) -> str:
    return machine.serial_log.read_text(encoding="cp437") if machine.serial_log.exists() else ""


def wait_for_output(machine, text: str, timeout: float = 120, count: int = 1) -> str:
    """Waits until the serial output holds the text count times, and returns the output."""
    deadline = time.monotonic() + timeout
    while True:
        output = serial_output(machine)
        if output.count(text) >= count:
            return output
        if time.monotonic() > deadline or machine.process.poll() is not None:
            raise AssertionError(f"{text!r} was not printed {count} time(s); the screen shows:\n{machine.text()}")
        time.sleep(0.2)
