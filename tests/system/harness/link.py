"""The channel controller's end of one line's link, scripted.

    link.send("hd")
    link.expect("dial", "dl")
    link.expect_nothing()
"""

import pathlib
import re
import select
import socket

from harness.sandbox import PATIENCE


def state_message(name, text=""):
    """What the link dialect of --newui sends after a transition."""
    return f"STATE CCP/1.0\nphone-state: {name}\n{text}\n\n"


# In the dialect of --newui, the greeting of a line's link, and the report of a registration or a
# log-out.
NEWUI_GREETING = "STATE CCP/1.0\nphone-state: START-IN-PROGRESS\n"
REGISTER_REPORT = "INFO CCP/1.0\ninfo-type: REGISTER\nstate: LOGIN\n\n"


def _matches(wanted, text):
    return wanted.fullmatch(text) if isinstance(wanted, re.Pattern) else wanted == text


def _local_socket(room):
    """The usual queue of ten datagrams would make the agent wait, on a clock that stands."""
    limit = pathlib.Path("/proc/sys/net/unix/max_dgram_qlen")
    usual = limit.read_text()
    limit.write_text(str(room))
    made = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    limit.write_text(usual)
    return made


class Link:
    """An expected text is exact, or a compiled pattern for the whole of it. Texts come without
    their NUL; `datagrams` has all that was received, as it came.

    The address, a path or (host, port), replaces the line's usual socket.
    """

    def __init__(self, sandbox, line=0, address=None, room=512):
        udp = isinstance(address, tuple)
        self.socket = socket.socket(type=socket.SOCK_DGRAM) if udp else _local_socket(room)
        self.socket.bind(address if udp else str(address or sandbox.path(f"/tmp/.ippui{line}")))
        self.agent = str(sandbox.path(f"/tmp/.ippui_cli{line}"))
        self.datagrams = []
        self._sandbox = sandbox
        sandbox.own(self.socket)

    def send(self, *commands):
        """A text gets its line ending; bytes go as they are."""
        for command in commands:
            data = command if isinstance(command, bytes) else f"{command}\n".encode()
            self.socket.sendto(data, self.agent)

    def receive(self, timeout=PATIENCE):
        """The next text, or None."""
        if not select.select([self.socket], [], [], timeout)[0]:
            return None
        data, source = self.socket.recvfrom(1 << 17)
        if isinstance(source, tuple):
            self.agent = source
        self.datagrams.append(data)
        return data.removesuffix(b"\0").decode(errors="replace")

    def expect(self, *wanted):
        """Exactly these texts come next, in this order; returns them."""
        got = []
        for one in wanted:
            got.append(self.receive())
            assert got[-1] is not None and _matches(one, got[-1]), \
                f"expected {list(wanted)}, got {got} and then {self.drain()}"
        return got

    def expect_only(self, *wanted):
        got = self.expect(*wanted)
        self.expect_nothing()
        return got

    def skip_to(self, wanted):
        """Returns the texts up to and including that one."""
        got = []
        while not got or not _matches(wanted, got[-1]):
            got.append(self.receive())
            assert got[-1] is not None, f"expected {wanted!r}, got only {got[:-1]}"
        return got

    def drain(self):
        """Every text that the agent has to send at this moment."""
        self._sandbox.settle()
        return list(iter(lambda: self.receive(timeout=0), None))

    def expect_nothing(self):
        assert self.drain() == []
