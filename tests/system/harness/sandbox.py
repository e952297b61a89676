"""One test's own world: an ATA_ROOT, a network namespace and the processes started in them."""

import contextlib
import ctypes
import os
import pathlib
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("ATA_BUILD", SOURCE / "build-test")).resolve()
EMULATOR = shlex.split(os.environ.get("ATA_EMULATOR", ""))

# How long to wait for something that must happen. It only bounds a failing test.
PATIENCE = 20.0

# By how much a timer may be missed, in seconds: waits are rounded up to milliseconds.
MARGIN = 0.02

_SANITIZER_REPORT = re.compile(r"ERROR: \w+Sanitizer|: runtime error: |Assertion .* failed")
_COLOUR = re.compile(r"\x1b\[[0-9;]*m")
_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def wait_until(condition, what, timeout=PATIENCE):
    """Returns the condition's first true result."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.005)
    return result


def ip(*commands):
    subprocess.run(["ip", "-batch", "-"], input="\n".join(commands), text=True, check=True)


def nft(rules):
    subprocess.run(["nft", "-f", "-"], input=rules, text=True, check=True)


def enter_new_network():
    """Moves this thread, and all that it starts, to a new network namespace with only loopback."""
    if _libc.unshare(_CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "cannot make a network namespace; use tools/system-tests")
    ip("link set lo up")


class Program:
    """A running process, with its standard error in a log file."""

    def __init__(self, argv, log_path, env, control=None, **popen):
        self.name = log_path.stem
        self.log_path = log_path
        self.may_exit = False
        self._control = control
        with open(log_path, "ab") as log:
            popen = {"stdin": subprocess.DEVNULL, "stdout": log, "stderr": log} | popen
            self.process = subprocess.Popen(argv, env=env, start_new_session=True, **popen)

    def log(self):
        return _COLOUR.sub("", self.log_path.read_bytes().decode(errors="replace"))

    def wait_log(self, text, count=1):
        wait_until(lambda: self.log().count(text) >= count, f"{text!r} in the log of {self.name}")

    def alive(self):
        return self.process.poll() is None

    def wait_exit(self):
        self.may_exit = True
        return self.process.wait(PATIENCE)

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def stop(self):
        """Kills the process and whatever it started."""
        if self.process.returncode is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)
        self.wait_exit()

    def close(self):
        self.stop()
        for end in (self._control, self.process.stdin, self.process.stdout):
            if end:
                with contextlib.suppress(BrokenPipeError):
                    end.close()

    # The rest needs a program started with a clock; see time_machine.cpp.

    def advance(self, seconds):
        """Lets time pass, and returns the seconds by which the clock has been moved in all."""
        return self._ask(f"advance {round(seconds * 1000)}") / 1000

    def settle(self):
        """Returns once the program has dealt with everything sent to it so far."""
        return self.advance(0)

    def wall_clock(self):
        return self._ask("wall")

    def status(self, field):
        """A number from the kernel's status file of the process."""
        text = pathlib.Path(f"/proc/{self.process.pid}/status").read_text()
        return int(re.search(rf"^{field}:\s*(\d+)", text, re.M)[1])

    def heap_bytes(self):
        return self._ask("heap")

    def assert_no_leaks(self):
        assert self._ask("leaks") == 0, f"{self.name} leaks memory"

    def _ask(self, command):
        self._control.send(command.encode())
        reply = self._control.recv(64)
        assert reply, f"{self.name} has ended"
        return int(reply)


class Sandbox:
    def __init__(self):
        enter_new_network()
        # Not pytest's own temporary folder: a socket path must stay short.
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="ata-"))
        self.programs = []
        self._cleanup = contextlib.ExitStack()
        for folder in ("tmp", "etc", "dev", "log", "usr/bin", "var/run"):
            (self.root / folder).mkdir(parents=True)
        self.write("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        self.write("/etc/hosts", "127.0.0.1 localhost\n")
        self.env = os.environ | {"ATA_ROOT": str(self.root), "UBSAN_OPTIONS": "print_stacktrace=1",
                                 "ASAN_OPTIONS": "verify_asan_link_order=0"}

    def path(self, built_in):
        return self.root / built_in.lstrip("/")

    def write(self, built_in, content):
        path = self.path(built_in)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return path

    def configure(self, settings):
        """Adds to the factory settings, which apply until something writes to the store."""
        with open(self.path("/etc/syscfg.default"), "a") as file:
            file.writelines(f"{key}={value}\n" for key, value in settings.items())

    def syscfg(self, *arguments, check=True, **run):
        """Runs the syscfg command."""
        return subprocess.run([*EMULATOR, BUILD / "bin/syscfg", *map(str, arguments)], env=self.env,
                              capture_output=True, text=True, check=check, **run)

    def own(self, thing):
        """Has the thing closed when the test ends."""
        self._cleanup.callback(thing.close)
        return thing

    def udp(self, host, port):
        """A UDP socket that is bound there until the test ends."""
        bound = self.own(socket.socket(socket.AF_INET, socket.SOCK_DGRAM))
        bound.bind((host, port))
        return bound

    def spawn(self, argv, env=None, name=None, **popen):
        """Starts any program. The test fails if it ends unasked."""
        name = f"{name or os.path.basename(argv[0])}-{len(self.programs)}"
        program = Program([str(word) for word in argv], self.path(f"/log/{name}.log"),
                          self.env | (env or {}), **popen)
        self.programs.append(program)
        return program

    def start(self, name, *arguments, clock=None, env=None, build=BUILD, **popen):
        """Starts one of our programs, from that build folder. A clock that is "running" or
        "frozen" can be moved."""
        argv = [*EMULATOR, pathlib.Path(build) / "bin" / name, *arguments]
        if clock is None:
            return self.spawn(argv, env, name, **popen)
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        ours.settimeout(PATIENCE)
        env = (env or {}) | {"LD_PRELOAD": str(BUILD / "lib/libtime_machine.so"),
                             "TIME_MACHINE_FD": str(theirs.fileno())}
        env |= {"running": {}, "frozen": {"TIME_MACHINE_FROZEN": "1"}}[clock]
        with theirs:
            return self.spawn(argv, env, name, control=ours, pass_fds=[theirs.fileno()], **popen)

    def settle(self):
        """Settles every program that was started with a clock."""
        for program in self.programs:
            if program._control and program.alive():
                program.settle()

    def faults(self):
        """What went wrong in the programs, whether or not the test noticed."""
        for program in self.programs:
            log = program.log()
            if report := _SANITIZER_REPORT.search(log):
                yield f"{program.name}: {log[report.start():][:6000]}"
            elif not program.may_exit and not program.alive():
                yield f"{program.name} ended with status {program.process.returncode}"

    def close(self):
        for program in reversed(self.programs):
            program.close()
        self._cleanup.close()
        shutil.rmtree(self.root)
