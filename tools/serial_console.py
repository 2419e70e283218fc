#!/usr/bin/env python3
"""The board's serial console in this terminal, for ./run's terminal mode.

    serial_console.py QEMU-COMMAND...

Starts QEMU with its serial port and monitor on pipes (the -serial option is added here) and stands
between them and this terminal, which it puts in raw mode and restores on the way out. The firmware's
serial terminal reads PC ANSI key sequences, but terminals send xterm's, so the keys are rewritten on
the way in. Everything else passes unchanged: QEMU's Ctrl-A escapes still work, and Ctrl-A X quits.

A few keys have no PC ANSI sequence (F11, F12, Shift-Tab), and a lone ESC reaches the firmware only
once its terminal has waited two seconds for the rest of a sequence. Those are pressed on the
machine's keyboard instead, through QMP.

On the way out, the firmware draws its boxes in code page 437, as a PC ANSI terminal expects; they
reach a UTF-8 terminal as UTF-8. Its terminal also writes a cursor column past 99 with a tens digit
past '9' (column 100 is ':0'), which is no decimal number; such moves are written out with the
column in full.
"""

import codecs
import json
import locale
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
from dataclasses import dataclass

ESC = b"\x1b"


@dataclass(frozen=True)
class KeyboardKey:
    """A key pressed on the machine's keyboard: QEMU's names for the keys held together."""
    qcodes: tuple[str, ...]


# For each key: what the firmware is given, and what terminals send for it (xterm, GNOME terminal and
# tmux first, then rxvt's and the Linux console's forms, and the application-mode forms).
KEYS = [
    ("F1", b"\x1b[M", [b"\x1bOP", b"\x1b[11~", b"\x1b[[A"]),
    ("F2", b"\x1b[N", [b"\x1bOQ", b"\x1b[12~", b"\x1b[[B"]),
    ("F3", b"\x1b[O", [b"\x1bOR", b"\x1b[13~", b"\x1b[[C"]),
    ("F4", b"\x1b[P", [b"\x1bOS", b"\x1b[14~", b"\x1b[[D"]),
    ("F5", b"\x1b[Q", [b"\x1b[15~", b"\x1b[[E"]),
    ("F6", b"\x1b[R", [b"\x1b[17~"]),
    ("F7", b"\x1b[S", [b"\x1b[18~"]),
    ("F8", b"\x1b[T", [b"\x1b[19~"]),
    ("F9", b"\x1b[U", [b"\x1b[20~"]),
    ("F10", b"\x1b[V", [b"\x1b[21~"]),
    ("F11", KeyboardKey(("f11",)), [b"\x1b[23~"]),
    ("F12", KeyboardKey(("f12",)), [b"\x1b[24~"]),
    ("Shift-Tab", KeyboardKey(("shift", "tab")), [b"\x1b[Z"]),
    ("Home", b"\x1b[H", [b"\x1b[1~", b"\x1b[7~", b"\x1bOH"]),
    ("End", b"\x1b[F", [b"\x1b[4~", b"\x1b[8~", b"\x1bOF"]),
    ("Insert", b"\x1b[@", [b"\x1b[2~"]),
    ("Delete", b"\x1b[X", [b"\x1b[3~"]),
    ("Page Up", b"\x1b[I", [b"\x1b[5~"]),
    ("Page Down", b"\x1b[G", [b"\x1b[6~"]),
    ("Up", b"\x1b[A", [b"\x1bOA"]),
    ("Down", b"\x1b[B", [b"\x1bOB"]),
    ("Right", b"\x1b[C", [b"\x1bOC"]),
    ("Left", b"\x1b[D", [b"\x1bOD"]),
    # Terminals send DEL for Backspace, which the firmware's terminal reads as the Delete key.
    ("Backspace", b"\x08", [b"\x7f"]),
]
LONE_ESC = KeyboardKey(("esc",))

TRANSLATIONS = {sent: given for _, given, sequences in KEYS for sent in sequences}
PREFIXES = {sent[:length] for sent in TRANSLATIONS for length in range(1, len(sent))}

# How long an ESC waits for the rest of a sequence before it is taken as a key of its own: a terminal
# writes a sequence at once, so only a slow link splits one.
SEQUENCE_WAIT = 0.1
# The firmware polls its serial port and its keyboard separately: a key on the other one waits this
# long, so that the two arrive in the order in which they were typed.
CHANNEL_GAP = 0.1


class KeyTranslator:
    """Rewrites what the user's terminal sends into what the firmware reads. feed() and expire() return
    the result in order: bytes for the serial port and KeyboardKeys for the keyboard."""

    def __init__(self):
        self.pending = b""

    @property
    def waiting(self) -> bool:
        """Whether a sequence has begun, so that expire() is due if nothing follows it soon."""
        return bool(self.pending)

    def feed(self, data: bytes) -> list:
        out = []
        for byte in data:
            self._take(bytes([byte]), out)
        return _merged(out)

    def expire(self) -> list:
        """Nothing followed the sequence that has begun: it is final as it stands."""
        out = []
        self._settle(out)
        return out

    def _take(self, byte: bytes, out: list):
        candidate = self.pending + byte
        if candidate in TRANSLATIONS:
            self.pending = b""
            out.append(TRANSLATIONS[candidate])
        elif candidate in PREFIXES:
            self.pending = candidate
        elif self.pending:
            # What was held starts no sequence that is rewritten: it goes as it was, and the byte starts
            # afresh (it may be an ESC).
            self._settle(out)
            self._take(byte, out)
        else:
            out.append(byte)

    def _settle(self, out: list):
        if self.pending == ESC:
            out.append(LONE_ESC)
        elif self.pending:
            out.append(self.pending)
        self.pending = b""


# A cursor move whose column has three digits, as the firmware's terminal writes it: the hundreds and
# tens go into one character from '0' on, so that column 100 is ':0'.
WIDE_COLUMN_MOVE = re.compile(rb"\x1b\[(\d+);([0-9:;<=>?])(\d)H")
# The start of an escape sequence that a read may have cut off.
UNFINISHED_SEQUENCE = re.compile(rb"\x1b(\[[0-9:;<=>?]*)?\Z")


class OutputMender:
    """Rewrites the firmware's three-digit cursor columns as terminals read them. feed() holds back an
    escape sequence that the read cut off, until the rest arrives."""

    def __init__(self):
        self.held = b""

    def feed(self, data: bytes) -> bytes:
        data = self.held + data
        unfinished = UNFINISHED_SEQUENCE.search(data)
        cut = unfinished.start() if unfinished else len(data)
        data, self.held = data[:cut], data[cut:]
        return WIDE_COLUMN_MOVE.sub(
            lambda move: b"\x1b[%s;%d%sH" % (move[1], move[2][0] - ord("0"), move[3]), data)


def _merged(actions: list) -> list:
    merged = []
    for action in actions:
        if isinstance(action, bytes) and merged and isinstance(merged[-1], bytes):
            merged[-1] += action
        else:
            merged.append(action)
    return merged


class Qmp:
    """QEMU's machine protocol, for key presses. Replies and events are read and dropped."""

    def __init__(self, path: str, qemu: subprocess.Popen):
        deadline = time.monotonic() + 30
        while True:
            self.socket = socket.socket(socket.AF_UNIX)
            try:
                self.socket.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.socket.close()
                if qemu.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self._send("qmp_capabilities")

    def press(self, key: KeyboardKey):
        self._send("send-key", keys=[{"type": "qcode", "data": qcode} for qcode in key.qcodes])

    def drain(self):
        if not self.socket.recv(65536):
            raise EOFError

    def _send(self, command: str, **arguments):
        message = {"execute": command, **({"arguments": arguments} if arguments else {})}
        self.socket.sendall(json.dumps(message).encode() + b"\n")


class Terminal:
    """This terminal in raw mode while the console runs, as it was afterwards. Output processing stays
    on, so that QEMU's own messages end their lines properly."""

    def __init__(self, fd: int):
        self.fd = fd
        self.saved = termios.tcgetattr(fd) if os.isatty(fd) else None

    def __enter__(self):
        if self.saved:
            mode = termios.tcgetattr(self.fd)
            mode[0] &= ~(termios.BRKINT | termios.ICRNL | termios.INPCK | termios.ISTRIP | termios.IXON)
            mode[2] = (mode[2] & ~(termios.CSIZE | termios.PARENB)) | termios.CS8
            mode[3] &= ~(termios.ECHO | termios.ICANON | termios.IEXTEN | termios.ISIG)
            mode[6][termios.VMIN], mode[6][termios.VTIME] = 1, 0
            termios.tcsetattr(self.fd, termios.TCSAFLUSH, mode)
        return self

    def __exit__(self, *_):
        if self.saved:
            termios.tcsetattr(self.fd, termios.TCSADRAIN, self.saved)


class Console:
    """Carries bytes between this terminal and QEMU until QEMU ends."""

    def __init__(self, qemu: subprocess.Popen, qmp: Qmp):
        self.qemu = qemu
        self.qmp = qmp
        self.keys = KeyTranslator()
        self.output = OutputMender()
        self.utf8 = codecs.lookup(locale.getpreferredencoding(False)).name == "utf-8"
        self.last_serial = self.last_keyboard = 0.0

    def run(self) -> int:
        user, machine = sys.stdin.fileno(), self.qemu.stdout.fileno()
        sources = [user, machine, self.qmp.socket.fileno()]
        expiry = None
        while True:
            timeout = None if expiry is None else max(0.0, expiry - time.monotonic())
            ready = select.select(sources, [], [], timeout)[0]
            if machine in ready:
                data = os.read(machine, 65536)
                if not data:
                    break
                data = self.output.feed(data)
                if self.utf8:
                    data = data.decode("cp437").encode()  # one byte a character: no sequence is cut
                _write_all(sys.stdout.fileno(), data)
            if self.qmp.socket.fileno() in ready:
                try:
                    self.qmp.drain()
                except (EOFError, OSError):
                    sources.remove(self.qmp.socket.fileno())
            if user in ready:
                data = os.read(user, 4096)
                if data:
                    self._send(self.keys.feed(data))
                else:
                    sources.remove(user)  # input ended; the machine runs on until it is quit
                expiry = time.monotonic() + SEQUENCE_WAIT if self.keys.waiting else None
            if expiry is not None and time.monotonic() >= expiry:
                self._send(self.keys.expire())
                expiry = None
        return self.qemu.wait()

    def _send(self, actions: list):
        try:
            for action in actions:
                if isinstance(action, KeyboardKey):
                    self._wait_since(self.last_serial)
                    self.qmp.press(action)
                    self.last_keyboard = time.monotonic()
                else:
                    self._wait_since(self.last_keyboard)
                    _write_all(self.qemu.stdin.fileno(), action)
                    self.last_serial = time.monotonic()
        except OSError:
            pass  # QEMU is ending: its output ends next, and with it the console

    @staticmethod
    def _wait_since(moment: float):
        left = moment + CHANNEL_GAP - time.monotonic()
        if left > 0:
            time.sleep(left)


def _write_all(fd: int, data: bytes):
    while data:
        data = data[os.write(fd, data):]


def main(command: list[str]) -> int:
    if not command:
        print("usage: serial_console.py QEMU-COMMAND...", file=sys.stderr)
        return 2
    try:
        locale.setlocale(locale.LC_CTYPE, "")
    except locale.Error:
        pass  # an unknown locale: the C one stays
    folder = tempfile.mkdtemp(prefix="foyer-console-")  # a socket's path must stay short
    qmp_path = os.path.join(folder, "qmp.sock")
    command = [*command, "-serial", "mon:stdio", "-qmp", f"unix:{qmp_path},server=on,wait=off"]
    # These end the console the way Ctrl-A X does, so that the terminal is restored.
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda received, _: sys.exit(128 + received))
    with Terminal(sys.stdin.fileno()):
        qemu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            qmp = Qmp(qmp_path, qemu)
        except OSError:
            # QEMU ended before it was ready, and has said why; or it never opened the socket.
            return qemu.returncode if qemu.poll() is not None else 1
        else:
            return Console(qemu, qmp).run()
        finally:
            if qemu.poll() is None:
                qemu.terminate()
                qemu.wait()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
