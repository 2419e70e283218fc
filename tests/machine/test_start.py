import re
import uuid
import zlib

from conftest import ROOT

SETUP_DATA_GUID = uuid.UUID("FE612B72-203C-47B1-8560-A66D946EB371")


def english_string(name: str) -> str:
    text = (ROOT / "strings" / "en-US.txt").read_text(encoding="utf-8")
    return re.search(rf'^\d+ {name} "(.*)"$', text, re.MULTILINE).group(1)


def test_the_dispatcher_starts_the_driver_from_its_volume(start, firmware):
    machine = start(board="hii_probe.efi")
    machine.wait_for("Probe: done.")
    screen = machine.text()
    assert f'Probe: string 4 of the driver reads "{english_string("STR_SETUP_TITLE")}".' in screen
    assert "Probe: console control installed, setup passwords installed." in screen
    assert "failed" not in screen

    # The setup data comes back whole from the driver's own file, behind its sub-type GUID.
    sections = re.findall(r"freeform (\d+): ([0-9a-f-]{36}), (\d+) bytes, CRC-32 ([0-9a-f]{8})", screen)
    blob = firmware / "host-tools" / "setup_data.bin"
    if blob.exists():
        data = SETUP_DATA_GUID.bytes_le + blob.read_bytes()
        assert sections == [("0", str(SETUP_DATA_GUID), str(len(data)), f"{zlib.crc32(data):08x}")]
    else:
        assert sections == []
