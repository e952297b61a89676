"""Starts the whole adapter on this PC, and leaves the user at the board's console."""

import argparse
import contextlib
import ctypes
import fcntl
import getpass
import os
import pathlib
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import pc_setup

SOURCE = pathlib.Path(__file__).resolve().parents[1]
PRIVATE_SERVER = ("127.0.0.1", 5070)
START_TIME = 12  # seconds, for a program to start or a line to register
PR_SET_PDEATHSIG = 1

EPILOG = """The password is asked for, or taken from SIP_PASSWORD. Settings and logs are kept in the
folder state, or in ATA_STATE. With ATA_BUILD, the programs are taken from that build as it is."""


class Failure(Exception):
    """Ends the run with one line."""


def parse_arguments():
    parser = argparse.ArgumentParser(prog="./run", description=__doc__, epilog=EPILOG)
    parser.add_argument("--pstn", action="store_true", help="the edition with a PSTN line")
    parser.add_argument("--server", metavar="HOST[:PORT]", help="your own SIP provider")
    parser.add_argument("--number", metavar="N", help="your number there")
    parser.add_argument("--login", metavar="L", help="your login there, if it is not the number")
    arguments = parser.parse_args()
    if bool(arguments.server) != bool(arguments.number) or arguments.login and not arguments.server:
        parser.error("your own provider needs both --server and --number")
    return arguments


def provider_password():
    if "SIP_PASSWORD" in os.environ:
        return os.environ.pop("SIP_PASSWORD")
    try:
        os.close(os.open("/dev/tty", os.O_RDWR))
        return getpass.getpass("SIP password: ")
    except (OSError, EOFError):
        raise Failure("No password was given: type it at a terminal, or set SIP_PASSWORD") from None


def own_address(server):
    """The address from which this PC reaches the server."""
    host = server.partition(":")[0]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect((host, 5060))
        except (OSError, UnicodeError) as error:
            raise Failure(f"Cannot reach {host}: {error}") from None
        return probe.getsockname()[0]


def shown(path):
    return path.relative_to(SOURCE) if path.is_relative_to(SOURCE) else path


def write_settings(path, settings):
    if any("\n" in str(value) or "\r" in str(value) for value in settings.values()):
        raise Failure("A setting cannot hold a line break")
    path.unlink(missing_ok=True)
    path.touch(0o600)
    with open(path, "w", errors="surrogateescape") as file:
        file.writelines(f"{key}={value}\n" for key, value in settings.items())


class Adapter:
    """The folder that is the adapter's ATA_ROOT, and the programs that run in it."""

    def __init__(self, root):
        self.root = root
        self.live = root / "var/run/syscfg"
        self.programs = {}
        for folder in ("tmp", "etc", "log", "var/run"):
            (root / folder).mkdir(parents=True, exist_ok=True)
        self._lock = open(root / "var/run/run.lock", "w")
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise Failure(f"Another ./run is using {shown(root)}") from None

    def log(self, name):
        return self.root / f"log/{name}.log"

    def failure(self, what, name):
        return Failure(f"{what}; see {shown(self.log(name))}")

    def build(self, packages):
        if "ATA_BUILD" in os.environ:
            return pathlib.Path(os.environ["ATA_BUILD"]).resolve()
        print("Building ...", file=sys.stderr)
        with open(self.log("build"), "wb") as log:
            for command in (["tools/install-packages", *packages], ["tools/build", "build"]):
                if subprocess.call(command, cwd=SOURCE, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=log):
                    raise self.failure("The build failed", "build")
        return SOURCE / "build"

    def switch_on(self, this_run):
        """Leaves the folder as a board is after power-up, with the settings of this run on top."""
        for stale in [*self.root.glob("dev/*"), *self.root.glob("tmp/.ippui*"),
                      *self.root.glob("tmp/mg?")]:
            stale.unlink()
        # The board's own name files, or small ones where this PC has none: sipua needs both.
        for name, fallback in (("resolv.conf", ""), ("hosts", "127.0.0.1 localhost\n")):
            try:
                shutil.copyfile(f"/etc/{name}", self.root / "etc" / name)
            except FileNotFoundError:
                (self.root / "etc" / name).write_text(fallback)
        pc_setup.write_prompts(self.root)
        write_settings(self.root / "etc/syscfg.default", pc_setup.FACTORY)
        saved = pc_setup.read_settings(self.root / "etc/syscfg")
        settings = pc_setup.FACTORY | saved | this_run
        write_settings(self.live, {key: value for key, value in settings.items()
                                   if not key.startswith("STATUS_LINE")})
        return settings

    def need_port(self, address, name):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind(address)
            except OSError as error:
                self.log(name).write_text(f"cannot bind {address[0]}:{address[1]}: {error}\n")
                raise self.failure(f"UDP port {address[1]} is in use", name) from None

    def start(self, name, argv, env=None, **popen):
        """The root is given as the working folder, which keeps the socket paths short."""
        libc = ctypes.CDLL(None)
        with open(self.log(name), "wb") as log:
            popen = {"stdin": subprocess.DEVNULL, "stdout": log, "stderr": log} | popen
            self.programs[name] = subprocess.Popen(
                argv, cwd=self.root, env=os.environ | {"ATA_ROOT": "."} | (env or {}),
                start_new_session=True,
                preexec_fn=lambda: libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM), **popen)
        return self.programs[name]

    def check(self):
        for name, program in self.programs.items():
            if program.poll() is not None and (name != "ataboard" or program.returncode):
                raise self.failure(f"{name} has stopped", name)

    def wait_for(self, condition, failure):
        deadline = time.monotonic() + START_TIME
        while not condition():
            self.check()
            if time.monotonic() > deadline:
                raise failure
            time.sleep(0.02)

    def wait_for_socket(self, path, name):
        self.wait_for((self.root / path).exists, self.failure(f"{name} does not start", name))

    def wait_registered(self, server):
        def registered():
            live = pc_setup.read_settings(self.live)
            return live.get("STATUS_LINE0") == live.get("STATUS_LINE1") == "LOGIN"

        self.wait_for(registered, self.failure(f"Registration at {server} failed", "sipua"))

    def stop(self):
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            signal.signal(getattr(signal, name), signal.SIG_IGN)
        for program in reversed(self.programs.values()):
            for how in (signal.SIGTERM, signal.SIGKILL):
                with contextlib.suppress(ProcessLookupError, subprocess.TimeoutExpired):
                    os.killpg(program.pid, how)
                    program.wait(3)
        self.live.unlink(missing_ok=True)  # it holds the password


def start_kamailio(adapter, passwords):
    folder = adapter.root / "var/run"
    program = shutil.which("kamailio", path=f"{os.environ.get('PATH', '')}:/usr/sbin")
    if not program:
        raise Failure("kamailio is not installed")
    adapter.need_port(PRIVATE_SERVER, "kamailio")
    adapter.start("kamailio", [program, "-DD", "-E", "-f", SOURCE / "sim/kamailio.cfg",
                               "-Y", folder, "-w", folder, "-l", "udp:%s:%d" % PRIVATE_SERVER],
                  {"SIP_USERS": ";".join(f"{login}={word}" for login, word in passwords.items())})


def pass_input_on(board):
    with contextlib.suppress(OSError), board.stdin:
        while typed := os.read(0, 4096):
            board.stdin.write(typed)
            board.stdin.flush()


def greeting(arguments):
    if arguments.server:
        text = (f"Telephones 1 and 2 are registered as {arguments.number}. Try:\n"
                "  1 lift\n  1 dial NUMBER#\n  1 hang\n")
    else:
        text = ("Telephone 1 is registered as 101, and telephone 2 as 102. Try:\n"
                "  1 lift\n  1 dial 102#\n  2 lift\n  1 hang\n")
    if arguments.pstn:
        text += "  pstn ring 5551234\n"
    return text + "Type help for all commands, and quit to end."


def run(adapter, arguments):
    passwords = {}
    if server := arguments.server:
        accounts = pc_setup.shared_number(server, arguments.number,
                                          arguments.login or arguments.number, provider_password())
    else:
        server = "%s:%d" % PRIVATE_SERVER
        passwords = {pc_setup.FIRST_NUMBER + line: secrets.token_hex(8) for line in range(2)}
        accounts = pc_setup.own_numbers(server, passwords)
    address = own_address(server)
    programs = adapter.build(["kamailio"] if passwords else []) / "bin"

    settings = adapter.switch_on(accounts | {"LIVELINE": int(arguments.pstn)})
    adapter.need_port((address, int(settings["SIP_LOCAL_PORT"] or 5060)), "sipua")
    if passwords:
        start_kamailio(adapter, passwords)
    board = adapter.start("ataboard", [programs / "ataboard", address], stdin=subprocess.PIPE,
                          stdout=None)
    adapter.start("atamedia", [programs / "atamedia"])
    adapter.wait_for_socket("dev/gpio", "ataboard")
    adapter.start("atactl", [programs / "atactl"])
    adapter.wait_for_socket("tmp/.ippui1", "atactl")
    adapter.wait_for_socket("tmp/mg1", "atamedia")
    adapter.start("sipua", [programs / "sipua", "--syscfg"])
    adapter.wait_registered(server)
    time.sleep(1)  # sipua reaches the media process a second after its start

    print(greeting(arguments), flush=True)
    threading.Thread(target=pass_input_on, args=[board], daemon=True).start()
    while board.poll() is None:
        time.sleep(0.1)
        adapter.check()
    adapter.check()


def main():
    arguments = parse_arguments()
    for ending in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(ending, lambda number, _: sys.exit(128 + number))
    try:
        adapter = Adapter(pathlib.Path(os.environ.get("ATA_STATE", SOURCE / "state")).resolve())
        try:
            run(adapter, arguments)
        finally:
            adapter.stop()
    except (Failure, OSError) as failure:
        sys.exit(str(failure))


if __name__ == "__main__":
    main()
