"""Quiet boot through the real board: a unit whose System IDs carry the logo feature shows the board's
logo where the placement rule puts it.

The feature bytes are typed on the System IDs page like the factory would, closed by check characters
that this test computes from the build's own configuration."""

import re
import time
import uuid
import zlib
from pathlib import Path

from conftest import ROOT
from machine import ScreenTimeout
from setup_screen import CONFIRM_BOX, accept_popup, confirm, press_until_selected, press_until_shown, select_item
from test_settings import change_quiet_boot, enter_setup, open_start_up, stored_variable

UUID = "12345678-1234-1234-1234-123456789ABC"
LOGO_FEATURE_BIT = 16
SYSTEM_ID_GUID = uuid.UUID("72CB10A8-B2E3-407F-98FA-1B25C58AF28B")

# The board's logo (board/logo.cpp): 384 x 144 pixels; the doorway's frame and the word's letters are
# the only pixels of these colours, so their boxes say where the image went.
LOGO_SIZE = (384, 144)
DOOR_FRAME = ((255, 176, 64), (24, 16, 104, 136))
LETTERS = ((235, 235, 235), (128, 44, 360, 100))


def product_identity():
    """The check polynomial, the check alphabet and the feature codes of config/product_identity.h."""
    text = (ROOT / "config" / "product_identity.h").read_text()
    polynomial = int(re.search(r"FEATURE_CHECK_POLYNOMIAL = (0x[0-9A-Fa-f]+)", text).group(1), 16)
    alphabet = re.search(r'FEATURE_CHECK_ALPHABET\[\] = "([^"]+)"', text).group(1)
    codes = {int(bit): code for code, bit in re.findall(r'\{"(\w\w)", (\d+)\}', text)}
    return polynomial, alphabet, codes


def check_characters(codes: str, polynomial: int, alphabet: str) -> str:
    """A CRC-8 of the codes forwards and one backwards, each picking a character of the alphabet."""
    table = []
    for value in range(256):
        crc = value
        for _ in range(8):
            crc = ((crc << 1) ^ polynomial) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
        table.append(crc)

    def fold(text):
        crc = 0
        for byte in text.encode():
            crc = table[crc ^ byte]
        return crc

    return alphabet[fold(codes) % (len(alphabet) - 1)] + alphabet[fold(codes[::-1]) % (len(alphabet) - 1)]


def expected_origin(screen, image):
    """Centred placement: a small image has its centre at 38.2 % of the height."""
    (hres, vres), (width, height) = screen, image
    if width <= hres * 40 // 100 and height <= vres * 40 // 100:
        return (hres - width) // 2, vres * 382 // 1000 - height // 2
    return (hres - width) // 2, (vres - height) // 2


def read_ppm(path: Path):
    data = path.read_bytes()
    magic, width, height, depth, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and depth == b"255"
    return int(width), int(height), pixels


def write_png(path: Path, width: int, height: int, pixels: bytes):
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")

    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
                     + chunk(b"IEND", b""))


def colour_box(width, pixels, colour):
    """The smallest box (left, top, right, bottom; the last two exclusive) of the pixels of one colour."""
    wanted = bytes(colour)
    xs, ys = [], []
    at = pixels.find(wanted)
    while at != -1:
        if at % 3 == 0:
            xs.append(at // 3 % width)
            ys.append(at // 3 // width)
        at = pixels.find(wanted, at + 1)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def wait_for_logo(machine, folder: Path, timeout=90):
    """Screen dumps until one shows the doorway's frame; with no POST delay the logo shows only briefly."""
    dump = folder / "screen.ppm"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        machine.command("screendump", filename=str(dump))
        width, height, pixels = read_ppm(dump)
        if pixels.find(bytes(DOOR_FRAME[0])) != -1:
            # The dump may have caught the blit half done: a second one, straight after, has it whole.
            machine.command("screendump", filename=str(dump))
            again = read_ppm(dump)
            return again if again[2].find(bytes(DOOR_FRAME[0])) != -1 else (width, height, pixels)
        if "Boot Device Not Found" in machine.text():
            break
        time.sleep(0.1)  # a dump in a tight loop keeps the guest from running
    raise ScreenTimeout(f"the logo never showed; the last screen is in {dump}")


def type_into_field(machine, text: str):
    """Types into the text field being edited, each key once the one before it shows: keys sent all at
    once may be dropped by the emulated keyboard."""
    for length in range(1, len(text) + 1):
        machine.type(text[length - 1])
        machine.wait_for(f"[{text[:length]}", timeout=20)


def move_focus_to(machine, label: str, tries: int = 10):
    """Moves the focus to the first field of the pop-up whose label reads so. The focused field holds
    the terminal's cursor."""
    for _ in range(tries):
        with machine.lock:
            row = next(y for y, line in enumerate(machine.screen.display) if label in line)
            at = machine.screen.cursor.y
        if at == row:
            return
        machine.press("down" if at < row else "up")
        time.sleep(0.7)
    raise ScreenTimeout(f"the field {label!r} could not be reached")


def set_logo_feature(machine):
    """Types a UUID and the logo's feature code on the System IDs page (Security tab) and accepts it."""
    polynomial, alphabet, codes = product_identity()
    code = codes[LOGO_FEATURE_BIT]
    features = f"{code}.{check_characters(code, polynomial, alphabet)}"
    press_until_shown(machine, "right", "Boot Order")
    press_until_shown(machine, "right", "Power-On Password")
    machine.wait_for("System IDs")
    select_item(machine, "System IDs")
    press_until_shown(machine, "ret", "System UUID")
    machine.press("ret")
    time.sleep(0.5)
    type_into_field(machine, UUID)
    machine.press("ret")
    time.sleep(0.5)
    move_focus_to(machine, "Feature Bytes")  # past the Build ID to the first feature line
    machine.press("ret")
    time.sleep(0.5)
    type_into_field(machine, features)
    machine.press("ret")
    time.sleep(0.5)
    machine.press("f10")
    deadline = time.monotonic() + 20
    while "System UUID" in machine.text():
        assert "Invalid Data" not in machine.text(), machine.text()
        assert time.monotonic() < deadline, "the System IDs page did not accept its input"
        time.sleep(0.2)


def test_quiet_boot_shows_the_logo_placed_by_the_centring_rule(start, tmp_path):
    machine = start()
    enter_setup(machine)
    assert open_start_up(machine) == "Disabled"
    change_quiet_boot(machine)
    accept_popup(machine, "Start-up")
    set_logo_feature(machine)
    # F10 selects Main's "Save Changes and Exit", and Enter asks.
    press_until_selected(machine, "f10", "Save Changes and Exit")
    press_until_shown(machine, "ret", CONFIRM_BOX)
    confirm(machine)
    machine.wait_for("Boot Device Not Found", timeout=90)
    assert "Error" not in machine.text()
    machine.close()
    # The unit's features: the logo's bit, and no localisation code.
    features = stored_variable(machine.vars, "BVSYSID", SYSTEM_ID_GUID)
    assert features == (1 << LOGO_FEATURE_BIT).to_bytes(8, "little") + bytes(4)

    machine = start()
    width, height, pixels = wait_for_logo(machine, tmp_path)
    write_png(tmp_path / "logo.png", width, height, pixels)
    left, top = expected_origin((width, height), LOGO_SIZE)
    for colour, (x0, y0, x1, y1) in (DOOR_FRAME, LETTERS):
        assert colour_box(width, pixels, colour) == (left + x0, top + y0, left + x1, top + y1), colour
