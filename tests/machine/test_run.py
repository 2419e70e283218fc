import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import termios
import time

import pyte
import pytest

from conftest import ROOT
from machine import COLUMNS, ROWS, ScreenTimeout

sys.path.insert(0, str(ROOT / "tools"))
from serial_console import LONE_ESC, KeyboardKey, KeyTranslator, OutputMender  # noqa: E402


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


@pytest.mark.parametrize("typed, given", [
    # xterm, GNOME terminal and tmux; rxvt; the Linux console
    (b"\x1bOP", [b"\x1b[M"]),
    (b"\x1b[12~", [b"\x1b[N"]),
    (b"\x1b[[E", [b"\x1b[Q"]),
    (b"\x1b[20~\x1b[21~", [b"\x1b[U\x1b[V"]),
    # Keys that PC ANSI has no sequence for are pressed on the keyboard, in their place among the rest.
    (b"a\x1b[23~b\x1b[24~", [b"a", KeyboardKey(("f11",)), b"b", KeyboardKey(("f12",))]),
    (b"\x1b[Z", [KeyboardKey(("shift", "tab"))]),
    (b"\x1b[5~\x1b[3~\x1bOA\x7f", [b"\x1b[I\x1b[X\x1b[A\x08"]),
    # What the firmware reads already, or no key at all, goes as it came; so do QEMU's Ctrl-A escapes.
    (b"\x1b[A\x1b[M\x1b[1;2P", [b"\x1b[A\x1b[M\x1b[1;2P"]),
    (b"\x01x\r", [b"\x01x\r"]),
    # An ESC that no sequence follows is a key of its own, also before another ESC.
    (b"\x1bx", [LONE_ESC, b"x"]),
    (b"\x1b\x1b[21~", [LONE_ESC, b"\x1b[V"]),
])
def test_the_terminal_keys_become_the_firmware_keys(typed, given):
    keys = KeyTranslator()
    assert keys.feed(typed) == given
    assert not keys.waiting


def test_a_key_split_across_reads_waits_for_its_end():
    keys = KeyTranslator()
    assert keys.feed(b"ab\x1b[2") == [b"ab"]
    assert keys.waiting
    assert keys.feed(b"1~c") == [b"\x1b[Vc"]
    # One byte at a time, as a slow link may hand them on.
    assert [action for byte in b"\x1b[23~" for action in keys.feed(bytes([byte]))] == [KeyboardKey(("f11",))]
    # When nothing follows, what has begun is final: a lone ESC, or a sequence cut short.
    assert keys.feed(b"\x1b") == []
    assert keys.expire() == [LONE_ESC]
    assert keys.feed(b"\x1b[2") == []
    assert keys.expire() == [b"\x1b[2"]
    assert not keys.waiting and keys.expire() == []


def test_the_firmwares_moves_to_the_last_columns_reach_the_terminal_as_columns():
    mender = OutputMender()
    # Column 100 comes as ':0'; two-digit columns and other sequences pass as they are.
    assert mender.feed(b"\x1b[10;:0H \x1b[10;99Hx\x1b[0m") == b"\x1b[10;100H \x1b[10;99Hx\x1b[0m"
    # A move that a read cuts off waits for the rest of it.
    assert mender.feed(b"ab\x1b[31;") == b"ab"
    assert mender.feed(b":0H") == b"\x1b[31;100H"
    assert mender.feed(b"\x1b") == b""
    assert mender.feed(b"[1;:0Hz") == b"\x1b[1;100Hz"


class RunTerminal:
    """./run in terminal mode, in a pseudo-terminal of the board's size, read as a terminal would."""

    def __init__(self, firmware, state):
        # The pseudo-terminal is read as UTF-8, as most terminals are.
        environment = {**os.environ, "FOYER_BUILD": str(firmware.resolve().parent),
                       "FOYER_RUN_STATE": str(state), "LC_ALL": "C.UTF-8"}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(ROOT)
            os.execve(ROOT / "run", ["./run", "--terminal", "--no-disk", "--reset"], environment)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.status = None

    def text(self) -> str:
        return "\n".join(line.rstrip() for line in self.screen.display)

    def wait_for(self, text: str, timeout: float):
        deadline = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > deadline or not self._read(deadline - time.monotonic()):
                raise ScreenTimeout(f"no {text!r} on the terminal, which shows:\n{self.text()}")

    def type(self, keys: bytes):
        os.write(self.fd, keys)

    def wait_for_exit(self, timeout: float) -> int:
        deadline = time.monotonic() + timeout
        while self._read(deadline - time.monotonic()):
            pass
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.1)
        raise AssertionError(f"./run did not end within {timeout} s")

    def _read(self, timeout: float) -> bool:
        if timeout <= 0 or not select.select([self.fd], [], [], timeout)[0]:
            return timeout > 0
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # the other side has closed
            return False
        self.stream.feed(data)
        return bool(data)

    def close(self):
        # ./run leads a session of its own, QEMU included, which ends with it.
        if self.status is None:
            os.killpg(self.pid, signal.SIGTERM)
            deadline = time.monotonic() + 10
            while not os.waitpid(self.pid, os.WNOHANG)[0]:
                if time.monotonic() > deadline:
                    os.killpg(self.pid, signal.SIGKILL)
                    os.waitpid(self.pid, 0)
                    break
                time.sleep(0.1)
        os.close(self.fd)


@pytest.fixture
def run_terminal(firmware, tmp_path):
    if firmware.name != "firmware":
        pytest.skip("./run builds FOYER_BUILD/firmware: FOYER_FIRMWARE must name such a folder")
    terminal = RunTerminal(firmware, tmp_path)
    yield terminal
    terminal.close()


def test_the_function_keys_of_a_terminal_work_in_terminal_mode(run_terminal):
    terminal = run_terminal
    # A new machine waits five seconds at the POST screen; F10 from there opens setup.
    terminal.wait_for("Press the ESC key for Startup Menu", timeout=300)
    assert not termios.tcgetattr(terminal.fd)[3] & termios.ECHO
    terminal.type(b"\x1b[21~")
    terminal.wait_for("Foyer Setup Utility", timeout=60)
    # QEMU's monitor is still behind Ctrl-A: it resets the machine, and ESC then opens the Startup
    # Menu, where F9 opens the boot-device menu. The boxes come out as UTF-8.
    terminal.type(b"\x01csystem_reset\r\x01c")
    terminal.screen.reset()
    terminal.wait_for("Press the ESC key for Startup Menu", timeout=120)
    terminal.type(b"\x1b")
    terminal.wait_for("F1   System Information", timeout=60)
    assert "\u2502" in terminal.text()
    terminal.type(b"\x1b[20~")
    terminal.wait_for("Please select boot device", timeout=60)
    # Ctrl-A X quits, and the terminal is as it was.
    terminal.type(b"\x01x")
    assert terminal.wait_for_exit(timeout=30) == 0
    mode = termios.tcgetattr(terminal.fd)
    assert mode[3] & termios.ECHO and mode[3] & termios.ICANON
