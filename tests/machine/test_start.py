import re

from conftest import ROOT

PROBE_SECTION = "49d0009f-d267-49ad-8fa1-ffd6ad1a45ca"
SETUP_DATA = "fe612b72-203c-47b1-8560-a66d946eb371"


def english_string(name: str) -> str:
    text = (ROOT / "strings" / "en-US.txt").read_text(encoding="utf-8")
    return re.search(rf'^\d+ {name} "(.*)"$', text, re.MULTILINE).group(1)


def test_the_dispatcher_starts_the_driver_from_its_volume(start):
    machine = start(board="hii_probe.efi")
    machine.wait_for("Probe: done.")
    screen = machine.text()
    assert f'Probe: string 4 of the driver reads "{english_string("STR_SETUP_TITLE")}".' in screen
    # The freeform sections come back whole, their sub-type GUID first, in the order they were packed.
    sections = re.findall(r"freeform (\d+): ([0-9a-f-]{36}), (\d+) bytes", screen)
    assert sections[-1] == (str(len(sections) - 1), PROBE_SECTION, str(16 + len("Packed beside the driver")))
    assert f"{PROBE_SECTION}, 40 bytes: Packed beside the driver." in screen
    assert all(kind == SETUP_DATA for _, kind, _ in sections[:-1])
    assert "failed" not in screen
