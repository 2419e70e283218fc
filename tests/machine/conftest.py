import os
from pathlib import Path

import pytest

from machine import Machine

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def firmware() -> Path:
    folder = Path(os.environ.get("FOYER_FIRMWARE", ROOT / "build" / "firmware"))
    if not (folder / "board.efi").exists():
        pytest.fail(f"{folder / 'board.efi'} is missing: build the firmware preset first")
    return folder


@pytest.fixture
def start(firmware, tmp_path, request):
    """Starts the board; start(disks=[...]) attaches disk images. Each test has variables of its own,
    which a second start in the same test keeps, as a restart of the machine would."""
    machines = []

    def starter(**options) -> Machine:
        machine = Machine(firmware, tmp_path, **options)
        machines.append(machine)
        return machine

    yield starter
    report = getattr(request.node, "rep_call", None)
    for machine in machines:
        if report is not None and report.failed and machine.process.poll() is None:
            print(f"The screen at the failure: {machine.screenshot(tmp_path / 'failure.png')}")
        machine.close()


@pytest.hookimpl(tryfirst=True, hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)
