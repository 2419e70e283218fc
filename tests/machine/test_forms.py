"""Setup's Main page, and the forms of the firmware's own drivers reached from Advanced."""

import re
import time

import pytest

from machine import ScreenTimeout
from test_settings import enter_setup

OTHER_FORMS = "Devices and Drivers"  # the subtitle above the other drivers' forms on Advanced
ADVANCED_ITEMS = ["USB Ports", "Wireless", "Add-in Cards"]
# The selected value may carry the one-of's marker in front.
RESOLUTION = r"Change Preferred Resolution for Next Boot\s+\D?(\d+x\d+)"


def frame_items(machine) -> list[str]:
    """The entries of the drop-down frame of the tab on screen, top to bottom."""
    return [match.group(1) for line in machine.text().split("\n")
            if (match := re.match(r"\s*│ (.*?)\s*│$", line))]


class Advanced:
    """The Advanced tab, with its selection followed as the keys move it."""

    def __init__(self, machine):
        self.machine = machine
        machine.press("left")  # from Main, the last tab
        machine.wait_for(OTHER_FORMS)
        machine.wait_for(rf"{OTHER_FORMS}[^└]*└", regex=True)  # the whole frame is drawn
        items = frame_items(machine)
        self.entries = [item for item in items if item != OTHER_FORMS]
        self.selected = 0

    def other_forms(self) -> list[str]:
        return self.entries[len(ADVANCED_ITEMS):]

    def open(self, index: int, title: str, timeout: float = 30) -> bool:
        """Selects the entry and opens its pop-up, which carries the title in its top border."""
        key = "down" if index > self.selected else "up"
        for _ in range(abs(index - self.selected)):
            self.machine.press(key)
            time.sleep(0.2)
        self.selected = index
        self.machine.press("ret")
        try:
            self.machine.wait_for(rf"═ {re.escape(title)} ═", regex=True, timeout=timeout)
            return True
        except ScreenTimeout:
            return False

    def leave(self, title: str):
        """Esc on the pop-up: Advanced shows whole again."""
        self.machine.press("esc")
        deadline = time.monotonic() + 30
        while re.search(rf"═ {re.escape(title)} ═", self.machine.text()):
            assert time.monotonic() < deadline, f"Esc did not close {title}"
            time.sleep(0.2)
        self.machine.wait_for(rf"{OTHER_FORMS}[^└]*└", regex=True)


def test_main_holds_the_exit_entries_and_every_firmware_form_opens_from_advanced(start, tmp_path):
    machine = start()
    enter_setup(machine)
    machine.wait_for(r"\bMain\s+Boot\s+Security\s+Power\s+Advanced\b", regex=True)
    machine.wait_for("Restore User Defaults")
    for entry in ["Save Changes and Exit", "Discard Changes and Exit", "Load Default Values"]:
        assert entry in frame_items(machine)
    machine.screenshot(tmp_path / "main.png")

    advanced = Advanced(machine)
    assert advanced.entries[:len(ADVANCED_ITEMS)] == ADVANCED_ITEMS
    forms = advanced.other_forms()
    for name in ["Secure Boot Configuration", "RAM Disk Configuration", "OVMF Platform Configuration"]:
        assert name in forms
    machine.screenshot(tmp_path / "advanced.png")

    # Each of the firmware's forms opens as a pop-up, can be walked and is left with Esc. The file
    # explorer's forms hold nothing until their own driver fills and shows them.
    opened = []
    for offset, name in enumerate(forms):
        if name == "File Explorer":
            continue
        assert advanced.open(len(ADVANCED_ITEMS) + offset, name), f"{name} did not open"
        opened.append(name)
        for _ in range(3):
            machine.press("down")
            time.sleep(0.3)
        machine.wait_for(rf"═ {re.escape(name)} ═", regex=True)
        machine.screenshot(tmp_path / f"form-{offset}.png")
        advanced.leave(name)
    assert advanced.other_forms() == forms
    assert len(opened) >= 6


def open_platform_configuration(machine) -> str:
    """Opens "OVMF Platform Configuration" from Advanced and returns the resolution it shows."""
    advanced = Advanced(machine)
    name = "OVMF Platform Configuration"
    advanced.open(advanced.entries.index(name), name)
    return machine.wait_for(RESOLUTION, regex=True).group(1)


@pytest.mark.xfail(strict=True, reason="the platform's driver answers EFI_NOT_FOUND to every read and write "
                   "of its form's storage, so setup reports that the setting could not be saved")
def test_a_value_of_another_drivers_form_reaches_the_driver_and_is_there_after_the_reset(start):
    machine = start()
    enter_setup(machine)
    before = open_platform_configuration(machine)
    # The resolution question is the second entry; Right steps it to the next resolution.
    machine.press("down")
    time.sleep(0.3)
    machine.press("right")
    deadline = time.monotonic() + 30
    while (after := machine.wait_for(RESOLUTION, regex=True).group(1)) == before:
        assert time.monotonic() < deadline, "Right did not change the resolution"
        time.sleep(0.2)
    machine.press("f10")  # keeps the pop-up's change
    machine.wait_for(OTHER_FORMS)
    machine.press("f10")  # on a tab: selects "Save Changes and Exit" on Main
    machine.wait_for("Save Changes and Exit")
    time.sleep(0.5)
    machine.press("ret")
    machine.wait_for(r"\bYes\b.*\bNo\b", regex=True)
    machine.press("ret")

    # The save resets the machine, which starts again from POST.
    deadline = time.monotonic() + 60
    while "Start-up" in machine.text():
        assert time.monotonic() < deadline, "setup did not end after the save"
        time.sleep(0.2)
    enter_setup(machine)
    assert open_platform_configuration(machine) == after
