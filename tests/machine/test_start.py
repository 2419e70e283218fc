import re

from conftest import ROOT


def english_string(name: str) -> str:
    text = (ROOT / "strings" / "en-US.txt").read_text(encoding="utf-8")
    return re.search(rf'^\d+ {name} "(.*)"$', text, re.MULTILINE).group(1)


def test_the_dispatcher_starts_the_driver_and_its_strings_reach_the_hii_database(start):
    machine = start(board="hii_probe.efi")
    machine.wait_for(f'reads "{english_string("STR_SETUP_TITLE")}".')
    assert "failed" not in machine.text()
