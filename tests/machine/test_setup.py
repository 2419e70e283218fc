"""Setup as a person uses it: the two passwords, the boot order with two disks, the clock, and the
Startup Menu from a serial terminal."""

import re
import subprocess
import time

import pytest

from conftest import ROOT
from machine import ScreenTimeout
from setup_screen import (CONFIRM_BOX, accept_popup, confirm, go_to_tab, press_until, press_until_shown,
                          select_item)


def settle(machine, seconds: float = 1.0):
    """Lets the last key take effect: setup has no text of its own that says it is idle, so this waits
    until the screen has stopped changing for a while. A page with a running clock never stops: there
    the wait is a plain pause."""
    try:
        machine.wait_quiet(seconds, timeout=4 * seconds)
    except ScreenTimeout:
        pass


def type_slowly(machine, text: str, pause: float = 0.7):
    """Types one key at a time: setup drops the keys that were typed ahead of its next read."""
    for character in text:
        machine.type(character)
        settle(machine, pause)


class Setup:
    """A setup run from its first page on, steered by what its screen shows."""

    def __init__(self, machine, password: str | None = None):
        self.machine = machine
        press_until(machine, "f10", "Enter Setup Password" if password else "Security")
        if password:
            settle(machine)
            machine.type(password + "\n")
            machine.wait_for("Security", timeout=30)
        settle(machine, 2)
        # An F10 that was still on its way when setup came up may have asked to save and exit: say no.
        while re.search(CONFIRM_BOX, machine.text()):
            machine.press("esc")
            settle(machine, 2)

    def open(self, tab: str, link: str, shows: str):
        """Opens a link of a tab as its pop-up, and waits for the text that it shows."""
        go_to_tab(self.machine, tab)
        deadline = time.monotonic() + 60
        while link not in (links := re.findall(r"^ *│ (\S.*?)\s*│", self.machine.text(), re.MULTILINE)):
            assert time.monotonic() < deadline, f"no {link!r} on the {tab} tab: {links}"
            time.sleep(0.2)
        settle(self.machine)
        select_item(self.machine, link)
        self.machine.press("ret")
        self.machine.wait_for(shows)
        settle(self.machine)  # the rest of the pop-up is still on its way

    def save_and_leave(self):
        """F10 on a top page, and Yes to saving: the machine goes on to boot."""
        before = self.machine.text()
        self.machine.press("f10")
        try:
            self.machine.wait_for(CONFIRM_BOX, regex=True, timeout=5)
        except ScreenTimeout:
            # Nothing moved: setup dropped the key as typed ahead of a screen still being drawn. Else
            # F10 chose the Main tab's saving exit entry instead of asking at once.
            self.machine.press("f10" if self.machine.text() == before else "ret")
            self.machine.wait_for(CONFIRM_BOX, regex=True)
        confirm(self.machine)

    def set_password(self, link: str, old: str | None, new: str):
        """Sets, changes (with old) or clears (new empty) the password of a Security link. The page
        closes only when the password service took the change."""
        machine = self.machine
        self.open("Security", link, "Old Password" if old else "New Password")
        fields = ([old] if old else []) + [new, new]
        for index, text in enumerate(fields):
            for count, character in enumerate(text, 1):
                machine.type(character)
                machine.wait_for(r"\[\*{%d}\s*\]" % count, regex=True, timeout=10)
            settle(machine)
            if index != len(fields) - 1:
                machine.press("ret")
                settle(machine)
        machine.press("f10")
        deadline = time.monotonic() + 10
        while "Confirm Password" in machine.text():
            assert "Illegal password" not in machine.text(), "the password service refused the change"
            assert time.monotonic() < deadline, "the password page stayed open"
            time.sleep(0.2)
        settle(machine)


ADMIN, POWER_ON = "Administrator Password", "Power-On Password"


def power_on_prompt(machine):
    machine.reset()
    machine.wait_for("Enter Power-on Password", timeout=90)
    settle(machine, 2)  # the prompt first gives the hot keys a second


def test_each_password_is_set_changed_and_cleared_from_setup(start):
    machine = start()
    setup = Setup(machine)
    setup.set_password(ADMIN, None, "admin1")
    setup.set_password(POWER_ON, None, "power1")

    # The power-on password comes before anything: no hot key opens a menu while it is asked.
    power_on_prompt(machine)
    machine.press("f9")
    machine.press("f10")
    settle(machine, 2)
    assert "Enter Power-on Password" in machine.text() and "Security" not in machine.text()
    machine.type("power1\n")
    setup = Setup(machine, password="admin1")
    setup.set_password(ADMIN, "admin1", "admin2")
    setup.set_password(POWER_ON, "power1", "power2")

    # Three wrong entries lock the machine: even the right password does nothing then.
    power_on_prompt(machine)
    for wrong in ["power1", "guess1", "guess2"]:
        machine.type(wrong + "\n")
        settle(machine)
    machine.type("power2\n")
    settle(machine, 5)
    assert "Enter Power-on Password" in machine.text()
    assert "Press the ESC key" not in machine.text()

    power_on_prompt(machine)
    machine.type("power2\n")
    setup = Setup(machine, password="admin2")
    setup.set_password(POWER_ON, "power2", "")
    setup.set_password(ADMIN, "admin2", "")

    # With both cleared nothing is asked.
    machine.reset()
    machine.wait_for("Press the ESC key", timeout=90)
    assert "Password" not in machine.text()
    Setup(machine)


def accept_boot_order(machine):
    """F10 on the Boot Order pop-up: it closes, and the Boot tab is whole again."""
    accept_popup(machine, "Boot Order")
    settle(machine)


def titled_disk(folder, title: str):
    disk = folder / f"{title.replace(' ', '-').lower()}.img"
    subprocess.run(["bash", ROOT / "tools" / "demo_disk.sh", "--title", title, disk], check=True)
    return disk


def test_the_boot_order_page_moves_a_disk_first_and_f5_switches_it_off(start, tmp_path):
    machine = start(disks=[titled_disk(tmp_path, "Disk One"), titled_disk(tmp_path, "Disk Two")])
    machine.wait_for("Disk One", timeout=120)

    # Drag the second disk above the first: Enter picks it up, Up carries it, Enter drops it.
    machine.reset()
    setup = Setup(machine)
    setup.open("Boot", "Boot Order", "UEFI Disk 2")
    press_until_shown(machine, "down", ">UEFI Disk 1")
    press_until_shown(machine, "down", ">UEFI Disk 2")
    press_until_shown(machine, "ret", "Enter=Drop")
    press_until_shown(machine, "up", r"UEFI Disk 2[^\n]*\n[^\n]*UEFI Disk 1")
    press_until_shown(machine, "ret", "Enter=Drag")
    accept_boot_order(machine)
    setup.save_and_leave()
    machine.wait_for("Disk Two", timeout=120)
    machine.reset()
    machine.wait_for("Press the ESC key", timeout=90)
    machine.wait_for("Disk Two", timeout=120)

    # Switch it off: the first disk boots, at once and after a restart.
    machine.reset()
    setup = Setup(machine)
    setup.open("Boot", "Boot Order", "UEFI Disk 2")
    press_until_shown(machine, "down", ">UEFI Disk 2")
    press_until_shown(machine, "f5", "UEFI Disk 2 : Disabled")
    accept_boot_order(machine)
    setup.save_and_leave()
    machine.wait_for("Disk One", timeout=120)
    assert "Disk Two" not in machine.text()
    machine.reset()
    machine.wait_for("Press the ESC key", timeout=90)
    machine.wait_for("Disk One", timeout=120)


def tab_to_year(machine, tries: int = 9):
    """Tab moves month -> day -> year, and on to the month again. The cursor stands on the last digit
    of the current field; the running clock may have taken it away for a moment."""
    for _ in range(tries):
        with machine.lock:
            display, cursor = machine.screen.display, machine.screen.cursor
            row = next(y for y, line in enumerate(display) if "System Date" in line)
            year_end = re.search(r"\d\d/\d\d/\d{4}", display[row]).end() - 1
            if (cursor.y, cursor.x) == (row, year_end):
                return
        machine.press("tab")
        settle(machine)
    raise ScreenTimeout("the year of the date could not be reached")


def test_a_changed_date_reaches_the_real_time_clock(start):
    machine = start()
    year = machine.rtc_date()[0] + 5
    setup = Setup(machine)
    setup.open("Main", "Date and Time", "System Date")
    tab_to_year(machine)  # the year takes four typed digits
    type_slowly(machine, str(year))
    machine.press("ret")
    machine.wait_for(f"/{year}")
    machine.press("f10")
    settle(machine)
    assert machine.rtc_date()[0] == year

    # The clock keeps it across a reset, and setup reads it back from there.
    machine.reset()
    setup = Setup(machine)
    month, day = machine.rtc_date()[1:]
    setup.open("Main", "Date and Time", "System Date")
    machine.wait_for(f"{month:02}/{day:02}/{year}")


@pytest.mark.parametrize("keys, shows", [
    # The terminal hands a lone ESC on only once no escape sequence has followed it.
    (b"\x1b", "F1   System Information"),
    # The firmware's terminal speaks PC ANSI: F10 is ESC [ V and F9 is ESC [ U.
    (b"\x1b[V", "Foyer Setup Utility"),
    (b"\x1b[U", "Please select boot device"),
])
def test_the_post_keys_work_from_a_serial_terminal(start, keys, shows):
    # A new machine waits five seconds at the POST screen, its standard POST delay.
    machine = start()
    machine.wait_for("Press the ESC key", timeout=90)
    machine.send_serial(keys)
    machine.wait_for(shows, timeout=30)
