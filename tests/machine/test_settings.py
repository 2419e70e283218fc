import time

import pytest

from machine import ScreenTimeout

QUIET_BOOT = r"Quiet Boot\s+>?(Enabled|Disabled)"


def enter_setup(machine):
    """Presses F10 through POST until setup shows its first page."""
    deadline = time.monotonic() + 60
    while True:
        machine.press("f10")
        try:
            machine.wait_for("Start-up", timeout=0.5)
            break
        except ScreenTimeout:
            if time.monotonic() > deadline:
                raise
    # A press that was still on its way when setup came up must not land in the page.
    time.sleep(1)


def open_start_up(machine) -> str:
    """Opens the "Start-up" pop-up of the "Setup" tab and returns the Quiet Boot value it shows."""
    machine.press("down")
    time.sleep(0.3)
    machine.press("ret")
    return machine.wait_for(QUIET_BOOT, regex=True).group(1)


def change_quiet_boot(machine):
    machine.press("down")
    time.sleep(0.3)
    machine.press("right")
    machine.wait_for(r"Quiet Boot\s+>?Enabled", regex=True)


@pytest.mark.parametrize("leave, kept", [
    # F10 accepts the pop-up, F10 again asks to save and exit.
    (["f10", "f10"], True),
    # F10 accepts the pop-up, Esc on the top page asks to ignore the changes and exit.
    (["f10", "esc"], False),
])
def test_a_saved_setting_is_there_after_the_restart_and_an_ignored_one_is_not(start, leave, kept):
    machine = start()
    enter_setup(machine)
    assert open_start_up(machine) == "Disabled"
    change_quiet_boot(machine)
    for key in leave:
        machine.press(key)
        time.sleep(0.5)
    machine.wait_for("Save Changes and Exit" if kept else "Ignore Changes and Exit")
    machine.press("ret")
    machine.wait_for("Boot Device Not Found", timeout=90)
    machine.close()

    machine = start()
    enter_setup(machine)
    assert open_start_up(machine) == ("Enabled" if kept else "Disabled")
