"""The reference board on QEMU, driven like a person would: keys in, screen out.

The text console reaches us through the serial port, where a terminal emulator keeps the screen;
keys and screenshots go through QMP. Nothing here waits for a fixed time: every wait is for
something on the screen, and a wait that gives up shows the screen it saw.
"""

import json
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pyte

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from serial_console import OutputMender  # noqa: E402

OVMF_CODE = Path("/usr/share/OVMF/OVMF_CODE_4M.fd")
OVMF_VARS = Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
COLUMNS, ROWS = 100, 31

# Characters whose key needs shift on a US keyboard, and the key each one is on.
SHIFTED = dict(zip('~!@#$%^&*()_+{}|:"<>?', "`1234567890-=[]\\;',./"))
QCODES = {
    " ": "spc", "\n": "ret", "\t": "tab", "-": "minus", "=": "equal", "[": "bracket_left",
    "]": "bracket_right", "\\": "backslash", ";": "semicolon", "'": "apostrophe", "`": "grave_accent",
    ",": "comma", ".": "dot", "/": "slash",
}


def option_value(path: Path) -> str:
    return str(path).replace(",", ",,")  # QEMU reads a doubled comma as one


def qemu_command(board: Path, vars_image: Path, disks=()) -> list[str]:
    # Always emulated: the tests should see the same machine wherever they run.
    command = [
        "qemu-system-x86_64", "-machine", "q35", "-m", "512", "-nodefaults",
        "-device", "VGA,vgamem_mb=4",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}",
        "-drive", f"if=pflash,format=raw,unit=1,file={option_value(vars_image)}",
        "-kernel", str(board), "-serial", "stdio", "-display", "none",
    ]
    # Each disk gets a port of its own on q35's AHCI controller: a port takes only one unit.
    for index, disk in enumerate(disks):
        media = ",media=cdrom" if str(disk).lower().endswith(".iso") else ""
        command += ["-drive", f"if=none,id=disk{index},format=raw,file={option_value(disk)}{media}",
                    "-device", f"{'ide-cd' if media else 'ide-hd'},drive=disk{index},bus=ide.{index}"]
    return command


class ScreenTimeout(AssertionError):
    pass


class Machine:
    """One QEMU run of board.efi with a private copy of the variable store."""

    def __init__(self, firmware: Path, workdir: Path, disks=(), vars_image: Path | None = None,
                 board: str = "board.efi"):
        self.workdir = workdir
        self.vars = workdir / "vars.fd"
        if not self.vars.exists():
            shutil.copyfile(vars_image or OVMF_VARS, self.vars)
        # A socket path must stay short, so it does not live in the test's own folder.
        self.socket_folder = Path(tempfile.mkdtemp(prefix="foyer-qmp-"))
        self.qmp_path = self.socket_folder / "qmp.sock"
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.Stream(self.screen)
        self.serial_log = workdir / "serial.log"
        self.lock = threading.Condition()
        self.last_output = time.monotonic()
        command = qemu_command(firmware / board, self.vars, disks)
        command += ["-qmp", f"unix:{self.qmp_path},server=on,wait=off"]
        self.qemu_log = workdir / "qemu.log"
        with open(self.qemu_log, "wb") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        self.reader = threading.Thread(target=self._read_serial, daemon=True)
        self.reader.start()
        self.qmp = self._connect_qmp()

    # The serial port

    def _read_serial(self):
        mender = OutputMender()
        with open(self.serial_log, "wb") as log:
            while chunk := self.process.stdout.read1(4096):
                log.write(chunk)
                log.flush()
                with self.lock:
                    self.last_output = time.monotonic()
                    # The firmware's terminal speaks PC-ANSI: ASCII controls, and the line-drawing
                    # characters as code page 437 bytes. Its moves to the last column need mending.
                    self.stream.feed(mender.feed(chunk).decode("cp437"))
                    self.lock.notify_all()
        with self.lock:
            self.lock.notify_all()

    def text(self) -> str:
        with self.lock:
            return "\n".join(line.rstrip() for line in self.screen.display)

    def wait_for(self, pattern: str, timeout: float = 60, regex: bool = False) -> re.Match | str:
        """Waits until the screen shows the text (or matches the pattern) and returns it."""
        matcher = re.compile(pattern if regex else re.escape(pattern))
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                screen = "\n".join(line.rstrip() for line in self.screen.display)
                if found := matcher.search(screen):
                    return found if regex else found.group(0)
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    break
                self.lock.wait(min(left, 0.5))
        reason = "QEMU ended" if self.process.poll() is not None else f"{timeout} s passed"
        raise ScreenTimeout(f"{reason} without {pattern!r} on the screen, which shows:\n{self._framed(screen)}")

    def wait_quiet(self, quiet: float = 1.0, timeout: float = 60):
        """Waits until the serial port has been silent for a while: the screen shows what the last key
        did, however slow the emulation runs."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while (left := self.last_output + quiet - time.monotonic()) > 0:
                if time.monotonic() > deadline:
                    raise ScreenTimeout(f"the screen kept changing for {timeout} s")
                self.lock.wait(left)

    @staticmethod
    def _framed(screen: str) -> str:
        rule = "+" + "-" * COLUMNS + "+"
        return "\n".join([rule, *(f"|{line:<{COLUMNS}}|" for line in screen.split("\n")), rule])

    # QMP

    def _connect_qmp(self) -> "socket.socket":
        deadline = time.monotonic() + 30
        while True:
            try:
                connection = socket.socket(socket.AF_UNIX)
                connection.connect(str(self.qmp_path))
                break
            except (FileNotFoundError, ConnectionRefusedError):
                connection.close()
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"QEMU did not start: {self.qemu_log.read_text()}") from None
                time.sleep(0.05)
        self.qmp_file = connection.makefile("rw")
        self.qmp_file.readline()  # the greeting
        self.command("qmp_capabilities")
        return connection

    def command(self, name: str, **arguments):
        message = {"execute": name, **({"arguments": arguments} if arguments else {})}
        self.qmp_file.write(json.dumps(message) + "\n")
        self.qmp_file.flush()
        while True:
            reply = json.loads(self.qmp_file.readline())
            if "error" in reply:
                raise RuntimeError(f"QMP {name}: {reply['error']['desc']}")
            if "return" in reply:
                return reply["return"]

    def press(self, *keys: str):
        """Presses the keys together, by QEMU key name: press("ctrl", "alt", "delete"), press("f2")."""
        self.command("send-key", keys=[{"type": "qcode", "data": key} for key in keys])

    def send_serial(self, data: bytes):
        """Sends bytes to the serial port, as a terminal's keyboard does: ESC alone is b"\\x1b"."""
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def type(self, text: str):
        for character in text:
            if character in SHIFTED:
                self.press("shift", QCODES.get(SHIFTED[character], SHIFTED[character]))
            elif character.isupper():
                self.press("shift", character.lower())
            else:
                self.press(QCODES.get(character, character))

    def reset(self):
        """Resets the machine, as its reset button would; the screen starts empty, so that no wait
        finds the text of the run before."""
        with self.lock:
            self.screen.reset()
        self.command("system_reset")

    def rtc_date(self) -> tuple[int, int, int]:
        """The date that the machine's real-time clock holds now: (year, month, day)."""
        clock = self._find_property("/machine", "date")
        date = self.command("qom-get", path=clock, property="date")
        return date["tm_year"] + 1900, date["tm_mon"] + 1, date["tm_mday"]

    def _find_property(self, path: str, name: str) -> str:
        for entry in self.command("qom-list", path=path):
            if entry["name"] == name:
                return path
            if entry["type"].startswith("child<"):
                try:
                    return self._find_property(f"{path}/{entry['name']}", name)
                except LookupError:
                    pass
        raise LookupError(f"no object under {path} has the property {name!r}")

    def screenshot(self, path: Path) -> Path:
        self.command("screendump", filename=str(path), format="png")
        return path

    def close(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
            except (OSError, RuntimeError, ValueError):
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.qmp.close()
        self.reader.join(timeout=5)
        shutil.rmtree(self.socket_folder, ignore_errors=True)
