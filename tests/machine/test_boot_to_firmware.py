"""An operating system's loader asks for the firmware's screens: the boot-to-firmware bit of
OsIndications, as a loader sets it before it restarts the machine."""

import subprocess

from conftest import ROOT

LOADER_ENTRY = "Reboot Into Firmware Interface"
STARTUP_MENU = "F1   System Information"


def test_the_loaders_request_opens_the_startup_menu_once(start, tmp_path):
    disk = tmp_path / "demo.img"
    subprocess.run(["bash", ROOT / "tools" / "demo_disk.sh", disk], check=True)
    machine = start(disks=[disk])

    # The demo disk's loader has one entry: it sets the bit and restarts.
    machine.wait_for(LOADER_ENTRY, timeout=120)
    machine.wait_quiet()
    machine.press("ret")
    machine.wait_for(STARTUP_MENU, timeout=120)

    # The startup menu waits for a key without end, so each boot that reaches the loader again shows
    # that it did not come back: neither when startup continues, nor at the next start.
    machine.wait_quiet()
    machine.press("ret")
    machine.wait_for(LOADER_ENTRY, timeout=120)
    machine.reset()
    machine.wait_for("Press the ESC key", timeout=90)
    machine.wait_for(LOADER_ENTRY, timeout=120)
