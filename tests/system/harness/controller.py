"""atactl between a scripted board and a scripted user agent, with a clock that stands still.

    ctl = Controller(sandbox, {"AUTODIAL_TIME": 3})
    phone = ctl.ports[0]
    phone.lift()
    phone.press("102#")
    assert phone.sent() == ["hd", "102"]
"""

import ast
import re
import socket
import struct

from harness.adapter import pc_setup
from harness.board import Board
from harness.sandbox import MARGIN

DEBOUNCE = 0.2
KEYS = "0123456789*#"

# A tone with this bit gives way to any other.
YIELDING = 0x80000000


def dsp_message(kind, fields=b""):
    """The fields begin at byte 6."""
    return (bytes([kind]) + bytes(5) + bytes(fields)).ljust(128, b"\0")


def key_message(key):
    return dsp_message(0xEA, [KEYS.index(key)])


def hook_message(state):
    return dsp_message(0xEF, [0, 0, state])


def sound_of(frames):
    """The bytes of the recording that these prompt frames carry."""
    words = b"".join(frame[6:86] for frame in frames if frame[0] == 0x01)
    return struct.pack(f">{len(words) // 2}H", *struct.unpack(f"<{len(words) // 2}H", words))


def bits_of(frames):
    """The bits that these FSK frames carry."""
    return [int.from_bytes(frame[8:], "little") >> bit & 1 for frame in frames if frame[0] == 0xFE
            for bit in range(struct.unpack_from("<H", frame, 6)[0])]


def caller_id_of(frames):
    """The parameters of the message in these FSK frames, by type; None without any frame."""
    if not (bits := bits_of(frames)[480:-30]):
        return None
    message = bytes(sum(bit << place for place, bit in enumerate(bits[at + 1:at + 9]))
                    for at in range(0, len(bits), 10))
    assert message[0] == 0x80 and message[1] == len(message) - 3 and sum(message) % 256 == 0
    parameters, rest = {}, message[2:-1]
    while rest:
        parameters[rest[0]], rest = rest[2:2 + rest[1]].decode(), rest[2 + rest[1]:]
    return parameters


class Port:
    """A telephone, and the user agent's end of its link."""

    def __init__(self, ctl, line):
        self.line = line
        self.dsp = ctl.board.dsp[line]
        self._ctl = ctl
        self._link = None

    def bind_link(self):
        path = self._ctl.sandbox.path(f"/tmp/.ippui_cli{self.line}")
        path.unlink(missing_ok=True)
        self._link = self._ctl.sandbox.own(socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM))
        self._link.bind(str(path))
        self._link.setblocking(False)
        self._commands = []

    def close_link(self):
        self._link.close()
        self._link = None

    def collect(self):
        """The socket holds only a few datagrams, so they are taken whenever the clock stops."""
        while self._link:
            try:
                datagram = self._link.recv(4096).decode()
            except BlockingIOError:
                return
            assert datagram.endswith("\n")
            self._commands.append(datagram[:-1])

    def sent(self):
        """The commands since the last call."""
        self._ctl.settle()
        commands, self._commands = self._commands, []
        return commands

    def tell(self, *messages):
        """A text gets its NUL; bytes go as they are."""
        for message in messages:
            data = message if isinstance(message, bytes) else message.encode() + b"\0"
            self._link.sendto(data, str(self._ctl.sandbox.path(f"/tmp/.ippui{self.line}")))
            self._ctl.settle()

    def report(self, *messages):
        for message in messages:
            self.dsp.report(message)
            self._ctl.settle()

    def set_hook(self, off_hook):
        self.report(hook_message(0 if off_hook else 1))
        self._ctl.advance(DEBOUNCE + MARGIN)

    def lift(self):
        self.set_hook(True)

    def hang(self):
        self.set_hook(False)

    def press(self, keys):
        self.report(*map(key_message, keys))

    def forget(self):
        self.sent()
        self.dsp.take()
        return self

    def dial_tone(self):
        """Lifts the handset, with the user agent's answer."""
        self.lift()
        self.tell("dial", "dl")
        return self.forget()

    def call(self, number="102"):
        """Makes a call that is answered."""
        self.dial_tone().press(f"{number}#")
        assert self.sent() == [number]
        self.tell("ss", f"callstate {number},,0", "SCRI", "CONNECTED")
        return self.forget()

    def tones(self):
        return self.dsp.values("tone")

    def timeline(self, seconds, *names):
        """Lets time pass, and returns (milliseconds, name, argument) for those requests. Times are
        rounded to 50 ms."""
        entries = []
        for step in range(round(seconds * 100) + 1):
            self._ctl.advance(0.01 if step else 0)
            entries += [(round(step / 5) * 50, *entry) for entry in self.dsp.take(*names)]
        return entries

    @property
    def state(self):
        return re.findall(rf"channel {self.line} enters (.*)", self._ctl.atactl.log())[-1]


class Controller:
    """Every line is registered, unless `registered` is off. `missing` names devices by path."""

    def __init__(self, sandbox, settings=None, ports=2, registered=True, missing=(), dsps=None):
        self.sandbox = sandbox
        usual = {"TELPORT": ports, "ENDPOINT_TYPE": "SIP", "SIP_CONFIG_MODE": "LINE_MODE"}
        sandbox.configure({key: value for key, value in (usual | (settings or {})).items()
                           if value is not None})
        self.board = Board(sandbox, dsps or ports, missing)
        self.ports = [self.make_port(line) for line in range(ports)]
        self.start(registered)

    def make_port(self, line):
        port = Port(self, line)
        port.bind_link()
        return port

    def start(self, registered=True):
        """Also for a second time, after `atactl.stop()`."""
        self.atactl = self.sandbox.start("atactl", clock="frozen")
        self.settle()
        for port in self.ports:
            if registered and port.dsp:
                port.tell("SVRD")

    def advance(self, seconds):
        self.atactl.advance(seconds)
        for port in self.ports:
            port.collect()

    def settle(self):
        self.advance(0)

    def live(self):
        return pc_setup.read_settings(self.sandbox.path("/var/run/syscfg"))

    def saved(self):
        return pc_setup.read_settings(self.sandbox.path("/etc/syscfg"))

    def write_fifo(self, path, text):
        with open(self.sandbox.path(path), "w") as fifo:
            fifo.write(text)
        self.settle()

    def install_program(self, name):
        """A program in /usr/bin. Returns a function that gives, for each time it has run, its
        arguments and its open descriptors."""
        record = self.sandbox.path(f"/tmp/{name}.runs")
        record.touch()
        self.sandbox.write(f"/usr/bin/{name}", f"""#!/usr/bin/python3 -IS
import os, sys
descriptors = [fd for fd in range(200) if os.path.exists(f"/proc/self/fd/{{fd}}")]
with open("{record}", "a") as record:
    print((sys.argv[1:], descriptors), file=record)
""").chmod(0o755)
        return lambda: [ast.literal_eval(run) for run in record.read_text().splitlines()]
