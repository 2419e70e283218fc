import struct
import time
import uuid

import pytest

from machine import ScreenTimeout
from setup_screen import CONFIRM_BOX, accept_popup, confirm, press_until_selected, press_until_shown, select_item

QUIET_BOOT = r"Quiet Boot\s+>?(Enabled|Disabled)"
SETUP_PASSWORD_GUID = uuid.UUID("6C3E0D55-7A19-4F2B-8E4D-1B9A2C7F5E08")
QUIET_BOOT_OFFSET = 128
SETUP_GUID = uuid.UUID("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9")
SETUP_SIZE = 440
POST_DELAY_OFFSET = 71


def stored_variable(image, name: str, guid: uuid.UUID) -> bytes | None:
    """The value of a variable in the firmware's store image: the record that is still in force."""
    data = image.read_bytes()
    key = name.encode("utf-16-le") + b"\0\0"
    # Each record: start id, state, reserved, attributes, count, time, key index, name and data sizes, GUID.
    header = struct.Struct("<HBxIQ16sIII16s")
    found = None
    at = data.find(key)
    while at != -1:
        start = at - header.size
        start_id, state, _, _, _, _, name_size, data_size, vendor = header.unpack_from(data, start)
        if start_id == 0x55AA and state == 0x3F and name_size == len(key) and vendor == guid.bytes_le:
            found = data[at + name_size:at + name_size + data_size]
        at = data.find(key, at + 1)
    return found


def enter_setup(machine):
    """Presses F10 through POST until setup shows its first page."""
    deadline = time.monotonic() + 60
    while True:
        machine.press("f10")
        try:
            machine.wait_for("Start-up", timeout=5)
            break
        except ScreenTimeout:
            if time.monotonic() > deadline:
                raise
    # An F10 still on its way only selects the exit entry that saves: let it arrive.
    time.sleep(1)


def open_start_up(machine) -> str:
    """Opens the "Start-up" pop-up of the "Main" tab and returns the Quiet Boot value it shows."""
    select_item(machine, "Start-up")
    return press_until_shown(machine, "ret", QUIET_BOOT).group(1)


def change_post_delay_and_quiet_boot(machine):
    """Steps the POST delay down from its standard five seconds, and switches quiet boot on."""
    press_until_shown(machine, "left", r"POST Delay\s+>?3 seconds")
    change_quiet_boot(machine)


def change_quiet_boot(machine):
    press_until_shown(machine, "down", r"Quiet Boot\s+>")
    press_until_shown(machine, "right", r"Quiet Boot\s+>?Enabled")


@pytest.mark.parametrize("leave, kept", [
    # F10 accepts the pop-up; F10 again selects Main's "Save Changes and Exit", and Enter asks.
    ("f10", True),
    # F10 accepts the pop-up; Esc on the top page selects "Discard Changes and Exit", and Enter asks.
    ("esc", False),
])
def test_a_saved_setting_is_there_after_the_restart_and_an_ignored_one_is_not(start, leave, kept):
    machine = start()
    enter_setup(machine)
    assert open_start_up(machine) == "Disabled"
    change_post_delay_and_quiet_boot(machine)
    accept_popup(machine, "Start-up")
    press_until_selected(machine, leave, "Save Changes and Exit" if kept else "Discard Changes and Exit")
    press_until_shown(machine, "ret", CONFIRM_BOX)
    machine.wait_for("Save Changes and Exit" if kept else "Ignore Changes and Exit")
    confirm(machine)
    machine.wait_for("Boot Device Not Found", timeout=90)
    machine.close()
    record = stored_variable(machine.vars, "SetupPassword", SETUP_PASSWORD_GUID)
    assert record is not None and len(record) == 129
    assert record[QUIET_BOOT_OFFSET] == (1 if kept else 0)
    # The platform's own settings go through configuration routing to the board's storage.
    setup = stored_variable(machine.vars, "Setup", SETUP_GUID)
    assert setup is not None and len(setup) == SETUP_SIZE
    assert setup[POST_DELAY_OFFSET] == (3 if kept else 5)

    machine = start()
    enter_setup(machine)
    assert open_start_up(machine) == ("Enabled" if kept else "Disabled")
    machine.wait_for(r"POST Delay\s+>?%s seconds" % (3 if kept else 5), regex=True)
