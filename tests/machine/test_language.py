"""The languages: F8 in setup changes the language at once, and it stays through a reset of the
machine; and the translations fit the fixed-width texts they replace.

The serial terminal shows only ASCII and line drawing (anything else arrives as "?"), so the machine
test steers by German words in plain ASCII."""

import sys
import time
import unicodedata

from conftest import ROOT
from machine import ScreenTimeout
from setup_screen import press_until

sys.path.insert(0, str(ROOT / "tools"))
import compile_strings  # noqa: E402

GERMAN = "Deutsch"
GERMAN_TABS = "Start  Sicherheit  Energie  Erweitert"
GERMAN_POST_PROMPT = r"ESC dr.cken f.r das Startmen."  # the terminal may show the umlauts as "?"
# The language list offers every language of the driver's strings.
LANGUAGE_COUNT = len(list((ROOT / "strings").glob("*.txt")))


def list_lines(machine, name: str) -> tuple[int, int] | None:
    """The line of the language list that is selected (shown in colours of its own) and the line that
    holds the language, counted from the list's first line, English."""
    with machine.lock:
        display, cells = machine.screen.display, machine.screen.buffer
        top = next((y for y, line in enumerate(display) if " English " in line), None)
        if top is None or top + LANGUAGE_COUNT > len(display):
            return None
        column = display[top].index("English")
        lines = display[top:top + LANGUAGE_COUNT]
        colours = [cells[top + i][column].bg for i in range(LANGUAGE_COUNT)]
    odd = [i for i, colour in enumerate(colours) if colours.count(colour) == 1]
    wanted = [i for i, line in enumerate(lines) if f" {name} " in line]
    return (odd[0], wanted[0]) if len(odd) == 1 and wanted else None


def choose_language(machine, name: str, tries: int = 20):
    """Moves the language list's selection to the language, one key at a time, and takes it."""
    for _ in range(tries):
        if found := list_lines(machine, name):
            selected, wanted = found
            if selected == wanted:
                machine.press("ret")
                return
            machine.press("down" if wanted > selected else "up")
        time.sleep(0.7)
    raise ScreenTimeout(f"{name!r} could not be selected in the language list")


def test_f8_switches_the_language_at_once_and_a_reset_keeps_it(start):
    machine = start()
    press_until(machine, "f10", "Start-up")
    machine.wait_quiet()
    machine.press("f8")
    # The list offers every language by its own name, in the order of "PlatformLangCodes".
    machine.wait_for(GERMAN)
    choose_language(machine, GERMAN)
    machine.wait_for(GERMAN_TABS)
    machine.wait_for("Systemstart")

    # Reset without leaving setup: the choice was stored when it was made.
    machine.reset()
    machine.wait_for(GERMAN_POST_PROMPT, timeout=120, regex=True)
    press_until_german_setup(machine)


def press_until_german_setup(machine, timeout: float = 90):
    deadline = time.monotonic() + timeout
    while True:
        machine.press("f10")
        try:
            machine.wait_for(GERMAN_TABS, timeout=5)
            return
        except ScreenTimeout:
            if time.monotonic() > deadline:
                raise


def widths(text: str) -> list[int]:
    """The screen cells that each line of a text takes: a wide glyph two, any other one."""
    return [sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
            for line in text.split("\r\n")]


def is_fixed_width(text: str) -> bool:
    """A text drawn into a frame's rule, or padded with blanks to fill a field."""
    lines = text.split("\r\n")
    return "\u2500" in text or any(line.startswith("  ") or line.endswith("  ") for line in lines)


def test_translations_keep_the_width_of_the_fixed_width_texts():
    # A wider translation runs out of its box; a narrower one leaves a gap in the frame.
    languages = compile_strings.load(sorted((ROOT / "strings").glob("*.txt")), ROOT / "config" / "texts.txt")
    english = languages.pop(compile_strings.BASE_LANGUAGE)
    fixed = {name: widths(string.text) for name, string in english.items() if is_fixed_width(string.text)}
    assert "STR_PRESS_ESC_FOR_MENU" in fixed and "STR_BAR_ENTRY_ENABLED" in fixed
    wrong = [f"{language} {name}: {widths(own[name].text)} cells, English {fixed[name]}"
             for language, own in languages.items() for name in fixed
             if name in own and widths(own[name].text) != fixed[name]]
    assert wrong == []
