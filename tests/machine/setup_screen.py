"""Steering the machine by its screen from the serial terminal: a key through POST, the current tab of
setup and its selected item.
Keys can be lost or arrive late while the machine is busy, so tests steer by what the screen shows
rather than by counting key presses."""

import re
import time
from collections import Counter

from machine import ScreenTimeout

TABS = ["Main", "Boot", "Security", "Power", "Advanced"]
CONFIRM_BOX = r"\bYes\b.*\bNo\b"


def current_tab(machine) -> str | None:
    """The tab drawn in colours of its own on the tab bar, or None while no tab bar is on the screen."""
    with machine.lock:
        display, cells = machine.screen.display, machine.screen.buffer
        row = next((y for y, line in enumerate(display) if all(tab in line for tab in TABS)), None)
        if row is None:
            return None
        line = display[row]
        colours = {tab: (cells[row][line.index(tab)].fg, cells[row][line.index(tab)].bg) for tab in TABS}
    usual = Counter(colours.values()).most_common(1)[0][0]
    odd = [tab for tab, colour in colours.items() if colour != usual]
    return odd[0] if len(odd) == 1 else None


def go_to_tab(machine, tab: str, timeout: float = 60):
    """Presses Left or Right until the tab is the current one."""
    deadline = time.monotonic() + timeout
    while (now := current_tab(machine)) != tab:
        if time.monotonic() > deadline:
            raise ScreenTimeout(f"the {tab} tab could not be reached (at {now})")
        if now is not None:
            machine.press("right" if TABS.index(tab) > TABS.index(now) else "left")
        time.sleep(0.7)


def selected_rows(machine, text: str) -> tuple[int | None, list[int]]:
    """The row of the menu frame's item that shows the text (None while no such item shows), and the
    rows of the frame's items that the terminal shows in white, the colour of the selected one."""
    with machine.lock:
        display, cells = machine.screen.display, machine.screen.buffer
        row = next((y for y, line in enumerate(display) if text in line), None)
        if row is None:
            return None, []
        column = display[row].index(text)
        items = [y for y, line in enumerate(display) if column >= 2 and line[column - 2] == "\u2502"]
        return row, [y for y in items if cells[y][column].fg == "white"]


def select_item(machine, text: str, tries: int = 20):
    """Moves the selection of the menu frame to the item that shows the text. The terminal shows the
    selected item in white; an F10 that reached setup late may have moved it."""
    for _ in range(tries):
        row, selected = selected_rows(machine, text)
        if row is None:
            raise ScreenTimeout(f"no {text!r} on the screen")
        if selected == [row]:
            return
        machine.press("up" if selected and selected[0] > row else "down")
        time.sleep(0.5)
    raise ScreenTimeout(f"{text!r} could not be selected")


def press_until_selected(machine, key: str, text: str, tries: int = 3, wait: float = 10):
    """Presses a key that selects an item, such as F10 or Esc on a top page, until the item that shows
    the text is the selected one. Pressed twice, such a key selects the same item."""
    for _ in range(tries):
        machine.press(key)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            row, selected = selected_rows(machine, text)
            if selected == [row]:
                return
            time.sleep(0.2)
    raise ScreenTimeout(f"{key} did not select {text!r}")


def press_until(machine, key: str, text: str, timeout: float = 90):
    """Presses the key again and again through POST until the text shows. The first press waits for
    the POST screen: keys that come before the keyboard is set up can stall the firmware."""
    machine.wait_for("Press the ESC key", timeout=timeout)
    deadline = time.monotonic() + timeout
    while True:
        machine.press(key)
        try:
            return machine.wait_for(text, timeout=5)
        except ScreenTimeout:
            if time.monotonic() > deadline:
                raise


def press_until_shown(machine, key: str, pattern: str, tries: int = 3, wait: float = 10):
    """Presses the key until the screen matches the pattern. A key is pressed again only when the
    pattern has not shown within the whole wait: setup dropped it as typed ahead of its last draw."""
    for _ in range(tries):
        machine.press(key)
        try:
            return machine.wait_for(pattern, regex=True, timeout=wait)
        except ScreenTimeout:
            pass
    return machine.wait_for(pattern, regex=True, timeout=1)


def press_until_gone(machine, key: str, pattern: str, wait: float = 10):
    """Presses the key until nothing on the screen matches the pattern, such as a box that it closes."""
    press_until_shown(machine, key, rf"\A(?![\s\S]*{pattern})", wait=wait)


def accept_popup(machine, title: str):
    """F10 on the pop-up that carries the title in its top border: it closes and keeps its changes."""
    press_until_gone(machine, "f10", rf"═ {re.escape(title)} ═")


def confirm(machine):
    """Enter on a Yes/No box, whose Yes is selected, pressed until the box is gone."""
    press_until_gone(machine, "ret", CONFIRM_BOX, wait=20)
