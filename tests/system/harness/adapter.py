"""The whole adapter with its real programs, worked from the board's console in real time.

    adapter = Adapter(sandbox, ports=3)          # 101 "Alice", 102 "Bob", 103 "Carol"
    adapter.call(1, 2)                           # telephones count from 1
    adapter.do("1 flash", "1: dial tone")        # types the first, and waits for the others
    adapter.assert_talking(1, 2)
"""

import importlib.util
import os
import pathlib
import select
import subprocess
import time

from harness.audio import Handset
from harness.kamailio import Kamailio
from harness.media import start_atamedia
from harness.sandbox import PATIENCE, SOURCE, wait_until

_module = importlib.util.spec_from_file_location("pc_setup", SOURCE / "sim/pc_setup.py")
pc_setup = importlib.util.module_from_spec(_module)
_module.loader.exec_module(pc_setup)

# What each telephone says, in Hz.
VOICES = (500, 750, 1000, 1250, 1500, 1750, 2000, 2250)


class Console:
    """The standard input and output of a program, in lines. `transcript` has all that it said."""

    def __init__(self, program):
        self.program = program
        self.transcript = []
        self._unclaimed = []
        self._partial = b""

    def type(self, *commands):
        self.program.process.stdin.write("".join(f"{line}\n" for line in commands).encode())
        self.program.process.stdin.flush()

    def expect(self, *lines):
        """Waits for these lines. Those of one telephone must come in this order; whatever else it
        said before them is passed over."""
        for line in lines:
            deadline = time.monotonic() + PATIENCE
            while line not in self._unclaimed:
                assert self._read(deadline - time.monotonic()), \
                    f"no {line!r} on the console, which ends with {self.transcript[-25:]}"
            at, speaker = self._unclaimed.index(line), line.partition(":")[0]
            self._unclaimed = [other for index, other in enumerate(self._unclaimed)
                               if index > at or other.partition(":")[0] != speaker]

    def do(self, command, *lines):
        """Types the command, and waits for lines that are said from now on."""
        while self._read(0):
            pass
        self._unclaimed.clear()
        self.type(command)
        self.expect(*lines)

    def _read(self, timeout):
        output = self.program.process.stdout
        if not select.select([output], [], [], max(timeout, 0))[0]:
            return False
        data = os.read(output.fileno(), 65536)
        *lines, self._partial = (self._partial + data).split(b"\n")
        for kept in (self.transcript, self._unclaimed):
            kept += [line.decode(errors="replace") for line in lines]
        return bool(data)


class Adapter(Console):
    """ataboard, atamedia, atactl and sipua, with every line registered at a Kamailio of its own.

    settings   further keys, which win over those that ./run has
    options    further options of sipua
    server     a Kamailio that knows the numbers, with the password "secret"; a new one by default
    clock      "running" or "frozen" lets the test move the programs' clocks, and look at their
               heaps; that of atamedia always runs
    """

    def __init__(self, sandbox, *options, ports=2, pstn=False, settings=None, server=None,
                 clock=None, registers=True):
        self.sandbox = sandbox
        self.numbers = {port: str(pc_setup.FIRST_NUMBER + port - 1) for port in range(1, ports + 1)}
        self._options, self._clock = options, clock
        passwords = dict.fromkeys(self.numbers.values(), "secret")
        self.server = server or Kamailio(sandbox, passwords)
        sandbox.configure(pc_setup.FACTORY | pc_setup.own_numbers(self.server.address, passwords)
                          | {"LIVELINE": int(pstn)} | (settings or {}))
        pc_setup.write_prompts(sandbox.root)

        self.board = sandbox.start("ataboard", clock=clock, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        super().__init__(self.board)
        self.atamedia = start_atamedia(sandbox, clock=clock and "running")
        wait_until(sandbox.path("/dev/gpio").exists, "the board's devices")
        self.atactl = sandbox.start("atactl", clock=clock)
        wait_until(sandbox.path(f"/tmp/.ippui{ports - 1}").exists, "the controller's links")
        self.start_sipua(registers)

    def start_sipua(self, registers=True):
        """Also for a second time, after `sipua.stop()`."""
        said = len(self.atactl.log())
        self.sipua = self.sandbox.start("sipua", "--syscfg", *self._options, clock=self._clock)
        for port in self.numbers if registers else ():
            wait_until(lambda: f"channel {port - 1}: SVRD" in self.atactl.log()[said:],
                       f"telephone {port} to be registered")

        # A second after its start, each line makes two connections to the media process.
        sockets = pathlib.Path("/proc/thread-self/net/unix")
        for path in (self.sandbox.path(f"/tmp/mg{port - 1}") for port in self.numbers):
            wait_until(lambda: sockets.read_text().count(f" {path}\n") >= 3, f"sipua at {path}")

    def setting(self, key):
        return pc_setup.read_settings(self.sandbox.path("/var/run/syscfg")).get(key)

    def ring(self, caller, callee):
        self.do(f"{caller} lift", f"{caller}: dial tone")
        self.do(f"{caller} dial {self.numbers[callee]}#", f"{caller}: ring-back tone",
                f"{callee}: ringing")

    def call(self, caller, callee):
        self.ring(caller, callee)
        self.do(f"{callee} lift", f"{callee}: connected", f"{caller}: connected")

    def hang_up(self, port, *lines):
        """Returns once the port has let go, which in a call takes the second of a flash."""
        mark = f"channel {port - 1} enters IDLE"
        count = self.atactl.log().count(mark)
        self.do(f"{port} hang", *lines)
        self.atactl.wait_log(mark, count + 1)

    def assert_talking(self, *ports):
        """Each of these telephones hears the voices of all the others, and nothing else."""
        handsets = {port: Handset(self.sandbox, port - 1) for port in ports}
        for port, handset in handsets.items():
            handset.say(VOICES[port - 1])
        for port, handset in handsets.items():
            handset.wait_to_hear(*(VOICES[other - 1] for other in ports if other != port))
