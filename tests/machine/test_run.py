import subprocess

import pytest

from conftest import ROOT


@pytest.mark.parametrize("arguments, message", [
    (["--bogus"], "./run: unknown option '--bogus' (see ./run --help)"),
    (["--disk"], "./run: --disk needs a file"),
    (["--disk", "/nonexistent/disk.img"], "./run: no such file: /nonexistent/disk.img"),
    (["--no-disk", "--disk", "run"], "./run: --no-disk and --disk contradict each other"),
])
def test_a_bad_command_line_gets_one_clear_line(arguments, message):
    result = subprocess.run([ROOT / "run", *arguments], capture_output=True, text=True, timeout=30)
    assert result.returncode != 0
    assert result.stderr == message + "\n"
    assert result.stdout == ""
