"""Another application's form through the driver's form browser: the probe application publishes a form
set under its own HII handle, shows it with SendForm, and gets control back when the user leaves."""

import time

from test_post_boxes import start_probe


def test_an_application_shows_its_own_form_and_gets_control_back(start, firmware, tmp_path):
    machine = start_probe(start, firmware, tmp_path, "f")
    machine.wait_for("Probe Settings")
    time.sleep(1)
    machine.press("ret")  # the link opens the page of the setting as a pop-up
    machine.wait_for(r"Colour\s+>Red", regex=True)
    machine.press("right")
    machine.wait_for(r"Colour\s+>Green", regex=True)
    machine.screenshot(tmp_path / "edited.png")
    machine.press("f10")  # keeps the change and leaves the pop-up
    deadline = time.monotonic() + 10
    while "Colour" in machine.text():
        assert time.monotonic() < deadline, "the pop-up stayed"
        time.sleep(0.2)
    machine.press("f10")  # leaves the browser
    # The browser never writes the action request, so the probe's own marker value comes back.
    found = machine.wait_for(r"SendForm returned (\S+), action request (\d+)", regex=True)
    assert found.groups() == ("EFI_SUCCESS", "255")
    machine.wait_for("Probe: done.")
