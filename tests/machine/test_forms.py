"""Setup's Main page, and the forms of the firmware's own drivers reached from Advanced."""

import re
import time

from machine import ScreenTimeout
from setup_screen import press_until_shown
from test_settings import enter_setup

OTHER_FORMS = "Devices and Drivers"  # the subtitle above the other drivers' forms on Advanced
ADVANCED_ITEMS = ["USB Ports", "Wireless", "Add-in Cards"]
# The selected value may carry the one-of's marker in front.
RESOLUTION = r"Change Preferred Resolution for Next Boot\s+\D?(\d+x\d+)"


def frame_items(machine) -> list[str]:
    """The entries of the drop-down frame of the tab on screen, top to bottom."""
    return [match.group(1) for line in machine.text().split("\n")
            if (match := re.match(r"\s*│ (.*?)\s*│$", line))]


def popup_rows(machine, title: str) -> list[str]:
    """The rows inside the pop-up that carries the title in its top border, each stripped."""
    lines = machine.text().split("\n")
    top = next(at for at, line in enumerate(lines) if f"═ {title} ═" in line)
    left = lines[top].rindex("╒", 0, lines[top].index(f"═ {title} ═"))
    right = lines[top].index("╕", left)
    rows = []
    for line in lines[top + 1:]:
        inside = line[left:right + 1]
        if not inside.startswith("│"):
            break
        rows.append(inside.strip("│ "))
    return rows


class Advanced:
    """The Advanced tab, steered by what its screen shows."""

    def __init__(self, machine):
        self.machine = machine
        press_until_shown(machine, "left", OTHER_FORMS)  # from Main, the last tab
        machine.wait_for(rf"{OTHER_FORMS}[^└]*└", regex=True)  # the whole frame is drawn
        items = frame_items(machine)
        self.entries = [item for item in items if item != OTHER_FORMS]

    def other_forms(self) -> list[str]:
        return self.entries[len(ADVANCED_ITEMS):]

    def selected_index(self) -> int | None:
        """The place among the entries of the one that the terminal shows in white."""
        with self.machine.lock:
            display, cells = self.machine.screen.display, self.machine.screen.buffer
            rows = [(row, match) for row, line in enumerate(display)
                    if (match := re.match(r"(\s*│ )(.*?)\s*│$", line.rstrip())) and match.group(2) != OTHER_FORMS]
            selected = [at for at, (row, match) in enumerate(rows) if cells[row][match.end(1)].fg == "white"]
        return selected[0] if len(selected) == 1 else None

    def open(self, index: int, title: str, timeout: float = 30) -> bool:
        """Selects the entry and opens its pop-up, which carries the title in its top border. Some
        entries share a name, so the selection is steered by place; a key lost on the way is pressed
        again."""
        for _ in range(3 * len(self.entries)):
            if (now := self.selected_index()) == index:
                break
            if now is not None:
                self.machine.press("down" if index > now else "up")
            time.sleep(0.5)
        else:
            raise ScreenTimeout(f"entry {index} ({title}) could not be selected")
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

    # Each of the firmware's forms opens as a pop-up, can be walked and is left with Esc. A file chooser
    # holds nothing until its own driver fills it: its pop-up opens empty, and Esc comes back.
    opened = []
    for offset, name in enumerate(forms):
        if name == FILE_CHOOSER:
            assert advanced.open(len(ADVANCED_ITEMS) + offset, name), f"{name} did not open"
            machine.wait_for("ESC=Cancel ─┘")  # the whole pop-up is drawn
            assert not any(popup_rows(machine, name)), f"{name} is not empty"
            advanced.leave(name)
            wait_for_selected(machine, name)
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


# The firmware's file chooser: a form that the driver which asks for a file fills between two labels and
# shows through the form browser that it found at its start, before this one took its place.
FILE_CHOOSER = "File Explorer"
CHOOSER_VOLUME = "NO VOLUME LABEL"  # the file system that holds the board


def selected_entry(machine) -> str | None:
    """The selected entry on screen: the one that a pop-up marks with ">", else the one of the tab's frame
    that the terminal shows in white."""
    with machine.lock:
        display, cells = machine.screen.display, machine.screen.buffer
        for line in display:
            if match := re.search(r"│>(.*?)\s*│", line):
                return match.group(1)
        for row, line in enumerate(display):
            match = re.match(r"(\s*│ )(.*?)\s*│$", line.rstrip())
            if match and cells[row][match.end(1)].fg == "white":
                return match.group(2)
    return None


def wait_for_selected(machine, entry: str, timeout: float = 30):
    """Waits until the selected entry begins with the text."""
    deadline = time.monotonic() + timeout
    while not (now := selected_entry(machine) or "").startswith(entry):
        assert time.monotonic() < deadline, f"{entry} is not selected (but {now})"
        time.sleep(0.2)


def select_last(machine, entry: str, tries: int = 30):
    """Moves the selection to the last entry of the frame that reads so."""
    for _ in range(tries):
        with machine.lock:
            display, cells = machine.screen.display, machine.screen.buffer
            rows = [row for row, line in enumerate(display)
                    if re.match(rf"\s*│ {re.escape(entry)}\s*│$", line.rstrip())]
            column = display[rows[-1]].index(entry)
            selected = [row for row, line in enumerate(display)
                        if len(line) > column and line[column - 2] == "│" and cells[row][column].fg == "white"]
        if selected == [rows[-1]]:
            return
        machine.press("up" if selected and selected[0] > rows[-1] else "down")
        time.sleep(0.5)
    raise ScreenTimeout(f"the last {entry!r} could not be selected")


def open_popup(machine, title: str):
    machine.press("ret")
    machine.wait_for(rf"═ {re.escape(title)} ═", regex=True)
    time.sleep(0.5)


def close_popup(machine, title: str):
    machine.press("esc")
    deadline = time.monotonic() + 30
    while re.search(rf"═ {re.escape(title)} ═", machine.text()):
        assert time.monotonic() < deadline, f"Esc did not close {title}"
        time.sleep(0.2)
    time.sleep(0.5)


def test_a_file_chooser_that_its_driver_filled_is_listed_walked_and_left(start, tmp_path):
    machine = start()
    enter_setup(machine)
    advanced = Advanced(machine)
    tls = "Tls Auth Configuration"
    assert advanced.open(advanced.entries.index(tls), tls)
    open_popup(machine, "Server CA Configuration")
    open_popup(machine, "Enroll Cert")
    wait_for_selected(machine, "Enroll Cert Using File")

    # The driver fills its chooser and shows it through the firmware's own browser; Esc there gives the
    # screen back to setup, drawn whole again.
    machine.press("ret")
    machine.wait_for(CHOOSER_VOLUME)
    machine.screenshot(tmp_path / "firmware-chooser.png")
    machine.press("esc")
    machine.wait_for(r"═ Enroll Cert ═[^└]*Enroll Cert Using File[^└]*└", regex=True)
    machine.wait_for("USB Ports")  # the Advanced tab behind the pop-ups
    assert CHOOSER_VOLUME not in machine.text()
    time.sleep(1)  # the graphics console follows the serial one
    machine.screenshot(tmp_path / "back-in-setup.png")
    close_popup(machine, "Enroll Cert")
    close_popup(machine, "Server CA Configuration")
    advanced.leave(tls)

    # Setup parsed the chooser's new form: its entry lists the volume that the driver put there. The form
    # grew, so its page is a new one, and its entry comes last. Choosing the volume is left to the
    # chooser's own run: outside it, the firmware's driver faults on it.
    select_last(machine, FILE_CHOOSER)
    open_popup(machine, FILE_CHOOSER)
    machine.wait_for(CHOOSER_VOLUME)
    wait_for_selected(machine, CHOOSER_VOLUME)
    machine.screenshot(tmp_path / "chooser-in-setup.png")
    machine.press("down")
    time.sleep(0.5)
    advanced.leave(FILE_CHOOSER)
    assert selected_entry(machine) == FILE_CHOOSER


PLATFORM_FORM = "OVMF Platform Configuration"
# What the platform's driver itself reports from its storage: the resolution it keeps for the next boot.
STORED_RESOLUTION = r"Preferred Resolution at Next Boot\s+\[(\S+)"


class PlatformConfiguration:
    """The platform driver's form, opened from Advanced. Its second entry chooses the resolution, and its
    action entries below it ask the driver, through its callback, to commit or discard the change."""

    def __init__(self, machine, advanced: Advanced):
        self.machine, self.advanced = machine, advanced
        advanced.open(advanced.entries.index(PLATFORM_FORM), PLATFORM_FORM)
        self.stored = machine.wait_for(STORED_RESOLUTION, regex=True).group(1)
        self.chosen = machine.wait_for(RESOLUTION, regex=True).group(1)

    def step_resolution(self) -> str:
        """Right on the resolution steps it to the next one."""
        self.machine.press("down")
        time.sleep(0.3)
        self.machine.press("right")
        deadline = time.monotonic() + 30
        while (after := self.machine.wait_for(RESOLUTION, regex=True).group(1)) == self.chosen:
            assert time.monotonic() < deadline, "Right did not change the resolution"
            time.sleep(0.2)
        self.chosen = after
        return after

    def commit(self):
        """"Commit Changes and Exit", the entry under the resolution: the driver's answer closes the form."""
        self.machine.press("down")
        time.sleep(0.3)
        self.machine.press("ret")
        deadline = time.monotonic() + 30
        while re.search(rf"═ {re.escape(PLATFORM_FORM)} ═", self.machine.text()):
            assert time.monotonic() < deadline, "the driver's callback did not close its form"
            time.sleep(0.2)


def save_and_reset(machine):
    """F10 keeps the pop-up's change, F10 on a tab selects "Save Changes and Exit", and the save resets the
    machine, which starts again from POST."""
    machine.press("f10")
    machine.wait_for(OTHER_FORMS)
    machine.press("f10")
    machine.wait_for("Save Changes and Exit")
    time.sleep(0.5)
    machine.press("ret")
    machine.wait_for(r"\bYes\b.*\bNo\b", regex=True)
    machine.press("ret")
    deadline = time.monotonic() + 60
    while "Start-up" in machine.text():
        assert time.monotonic() < deadline, "setup did not end after the save"
        time.sleep(0.2)


def test_a_value_of_another_drivers_form_reaches_the_driver_and_is_there_after_the_reset(start, tmp_path):
    machine = start()
    enter_setup(machine)
    form = PlatformConfiguration(machine, Advanced(machine))
    assert form.stored == "Unset"

    # Committed through the driver's callback, which has the form submitted: the driver stores it at once,
    # so it is there after a reset that nothing else saved before.
    committed = form.step_resolution()
    form.commit()
    machine.reset()
    enter_setup(machine)
    form = PlatformConfiguration(machine, Advanced(machine))
    machine.screenshot(tmp_path / "committed.png")
    assert (form.stored, form.chosen) == (committed, committed)

    # Saved with the rest of setup's settings, as configuration routing writes them.
    saved = form.step_resolution()
    assert saved != committed
    save_and_reset(machine)
    enter_setup(machine)
    form = PlatformConfiguration(machine, Advanced(machine))
    machine.screenshot(tmp_path / "saved.png")
    assert (form.stored, form.chosen) == (saved, saved)
