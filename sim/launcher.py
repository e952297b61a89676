"""Starts the whole adapter on this PC, and leaves the user at the board's console."""

import argparse
import contextlib
import ctypes
import fcntl
import getpass
import os
import pathlib
import re
import secrets
import shlex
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
MOST_PHONES = 8  # the firmware's limit
PORT_TRIES = 50

# What sipua logs of each message it receives, and what atamedia says of a WAV file it cannot use.
LOGGED_MESSAGE = re.compile(r"(Sending Message to \S+:|Receive a Message:)\n")
STATUS_LINE = re.compile(r"SIP/2\.0 ([1-6]\d\d) ?([^\r\n]*)")
REGISTER_CSEQ = re.compile(r"^CSeq: *(\d+) +REGISTER\b", re.IGNORECASE | re.MULTILINE)
CALL_ID = re.compile(r"^(?:Call-ID|i): *(\S+)", re.IGNORECASE | re.MULTILINE)
UNREADABLE_SPEECH = re.compile(r"atamedia: cannot read \./(var/run/audio/(\d+)\.in\.wav) as a WAV")
UNWRITABLE_RECORDING = re.compile(
    r"atamedia: cannot write \./(var/run/audio/(\d+)\.out\.wav): (.*)")

EPILOG = """The password is asked for, or taken from SIP_PASSWORD. Settings and logs are kept in the
folder state, or in ATA_STATE. With ATA_BUILD, the programs are taken from that build as it is."""


class Failure(Exception):
    """Ends the run with its message."""


def parse_arguments():
    parser = argparse.ArgumentParser(prog="./run", description=__doc__, epilog=EPILOG)
    parser.add_argument("--pstn", action="store_true", help="the edition with a PSTN line")
    parser.add_argument("--server", metavar="HOST[:PORT]", help="your own SIP provider")
    parser.add_argument("--number", metavar="N", help="your number there")
    parser.add_argument("--login", metavar="L", help="your login there, if it is not the number")
    parser.add_argument("--phones", metavar="N", type=int, default=2,
                        help="the number of telephones, 1 to 8 (2 by default); with --server they "
                             "share your number")
    arguments = parser.parse_args()
    if bool(arguments.server) != bool(arguments.number) or arguments.login and not arguments.server:
        parser.error("your own provider needs both --server and --number")
    if not 1 <= arguments.phones <= MOST_PHONES:
        parser.error(f"--phones takes 1 to {MOST_PHONES} telephones, the most that the adapter has,"
                     f" not {arguments.phones}")
    if arguments.pstn and arguments.phones != 2:
        parser.error("the edition with a PSTN line has two telephones: leave out --phones")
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


def port_is_free(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.bind(address)
        except OSError:
            return False
        return True


def free_port(host, wanted, taken=()):
    """The wanted UDP port if it is free, or else the first free one of those above it in steps of
    two, as SIP ports go; None when those tried are all taken."""
    return next((port for port in range(wanted, wanted + 2 * PORT_TRIES, 2)
                 if port not in taken and port_is_free((host, port))), None)


def as_port(text, otherwise):
    return int(text) if text.isdigit() and 0 < int(text) < 65536 else otherwise


def registration_answer(log):
    """What the server did with the REGISTERs that sipua logged: the last refusal, as in
    "SIP/2.0 403 Forbidden", or else no final answer at all. A challenge that sipua took up is no
    refusal while its answer is still to come."""
    sent, answered = {}, {}  # by Call-ID: the highest CSeq sent, and the latest one answered
    pieces = LOGGED_MESSAGE.split(log)
    for marker, message in zip(pieces[1::2], pieces[2::2]):
        head = re.split(r"\r?\n\r?\n", message, maxsplit=1)[0]
        cseq, call = REGISTER_CSEQ.search(head), CALL_ID.search(head)
        if not cseq or not call:
            continue
        status = STATUS_LINE.match(head)
        if marker.startswith("Sending") and not status:
            sent[call[1]] = max(sent.get(call[1], 0), int(cseq[1]))
        elif not marker.startswith("Sending") and status and int(status[1]) >= 200:
            if int(cseq[1]) >= answered.get(call[1], (0, ""))[0]:
                answered[call[1]] = int(cseq[1]), f"{status[1]} {status[2]}".strip()
    refusals = [answer for call, (cseq, answer) in answered.items() if answer[0] != "2" and not (
        answer[:3] in ("401", "407") and sent.get(call, 0) > cseq)]
    return (f"the server refused it with {refusals[-1]}" if refusals else
            "the server never answered")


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
        self.saved = root / "etc/syscfg"
        self.programs = {}
        self.port_of_this_run = None
        self._media_said = 0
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
        saved = pc_setup.read_settings(self.saved)
        settings = pc_setup.FACTORY | saved | this_run
        write_settings(self.live, {key: value for key, value in settings.items()
                                   if not key.startswith("STATUS_LINE")})
        return settings

    def port_in_use(self, address, name, advice=""):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind(address)
            except OSError as error:
                self.log(name).write_text(f"cannot bind {address[0]}:{address[1]}: {error}\n")
        return Failure(f"{self.failure(f'UDP port {address[1]} is in use', name)}{advice}")

    def private_server_port(self, taken):
        """Nobody chose it, so another one serves as well, and the accounts follow."""
        host, wanted = PRIVATE_SERVER
        port = free_port(host, wanted, taken)
        if port is None:
            raise self.port_in_use(PRIVATE_SERVER, "kamailio")
        if port != wanted:
            print(f"UDP port {wanted} is in use, so the private SIP server takes port {port} for "
                  "this run", file=sys.stderr)
        return port

    def sip_port(self, address, programs):
        """A port that the user saved is kept, or the run ends. The factory's gives way to a free
        one for this run, which is not saved: `forget_port_of_this_run` sees to that."""
        factory = pc_setup.FACTORY["SIP_LOCAL_PORT"]
        chosen = as_port(pc_setup.read_settings(self.saved).get("SIP_LOCAL_PORT", ""), factory)
        if chosen != factory:
            if not port_is_free((address, chosen)):
                raise self.port_in_use((address, chosen), "sipua",
                                       self.port_advice(address, chosen, programs))
            return chosen
        port = free_port(address, factory)
        if port is None:
            raise self.port_in_use((address, factory), "sipua",
                                   self.port_advice(address, factory, programs))
        if port != factory:
            print(f"UDP port {factory} is in use, so the adapter's SIP port is {port} for this run",
                  file=sys.stderr)
            self.port_of_this_run = port
        return port

    def port_advice(self, address, port, programs):
        other = free_port(address, port + 2) or "PORT"
        # Whole paths, so that the commands work from any folder.
        root, program = (shlex.quote(str(path)) for path in (self.root, programs / "syscfg"))
        syscfg = f"ATA_ROOT={root} {program}"
        return (f"\nIt is the adapter's SIP port, the saved setting SIP_LOCAL_PORT. To give it "
                f"another, such as {other}, run:\n"
                f"  {syscfg} set SIP_LOCAL_PORT {other}\n  {syscfg} save")

    def forget_port_of_this_run(self):
        """A save while the adapter ran copied the port that stood in for the factory's."""
        saved = pc_setup.read_settings(self.saved)
        if self.port_of_this_run and saved.get("SIP_LOCAL_PORT") == str(self.port_of_this_run):
            factory = pc_setup.FACTORY["SIP_LOCAL_PORT"]
            write_settings(self.saved, saved | {"SIP_LOCAL_PORT": factory})

    def say_what_atamedia_cannot_use(self):
        """Passes on to the terminal what atamedia logs of a WAV file that it cannot use."""
        with open(self.log("atamedia"), "rb") as log:
            log.seek(self._media_said)
            text = log.read()
        whole = text.rfind(b"\n") + 1
        self._media_said += whole
        for line in text[:whole].decode(errors="replace").splitlines():
            if found := UNREADABLE_SPEECH.match(line):
                print(f"Telephone {int(found[2]) + 1} says nothing: {shown(self.root / found[1])} "
                      "must be a WAV file of 8 kHz, 16-bit PCM, mono", file=sys.stderr)
            elif found := UNWRITABLE_RECORDING.match(line):
                print(f"What telephone {int(found[2]) + 1} hears cannot be recorded in "
                      f"{shown(self.root / found[1])}: {found[3]}", file=sys.stderr)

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
        """`failure` makes the exception, once the time is up."""
        deadline = time.monotonic() + START_TIME
        while not condition():
            self.check()
            if time.monotonic() > deadline:
                raise failure()
            time.sleep(0.02)

    def wait_for_socket(self, path, name):
        self.wait_for((self.root / path).exists,
                      lambda: self.failure(f"{name} does not start", name))

    def wait_registered(self, server, lines):
        def registered():
            live = pc_setup.read_settings(self.live)
            return all(live.get(f"STATUS_LINE{line}") == "LOGIN" for line in range(lines))

        def failure():
            answer = registration_answer(self.log("sipua").read_text(errors="replace"))
            return self.failure(f"Registration at {server} failed: {answer}", "sipua")

        self.wait_for(registered, failure)

    def stop(self):
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            signal.signal(getattr(signal, name), signal.SIG_IGN)
        for program in reversed(self.programs.values()):
            for how in (signal.SIGTERM, signal.SIGKILL):
                with contextlib.suppress(ProcessLookupError, subprocess.TimeoutExpired):
                    os.killpg(program.pid, how)
                    program.wait(3)
        self.live.unlink(missing_ok=True)  # it holds the password
        self.forget_port_of_this_run()


def start_kamailio(adapter, server, passwords):
    folder = adapter.root / "var/run"
    program = shutil.which("kamailio", path=f"{os.environ.get('PATH', '')}:/usr/sbin")
    if not program:
        raise Failure("kamailio is not installed")
    adapter.start("kamailio", [program, "-DD", "-E", "-f", SOURCE / "sim/kamailio.cfg",
                               "-Y", folder, "-w", folder, "-l", f"udp:{server}"],
                  {"SIP_USERS": ";".join(f"{login}={word}" for login, word in passwords.items())})


def pass_input_on(board):
    with contextlib.suppress(OSError), board.stdin:
        while typed := os.read(0, 4096):
            board.stdin.write(typed)
            board.stdin.flush()


def telephones(count):
    return {1: "Telephone 1 is", 2: "Telephones 1 and 2 are"}.get(count,
                                                                 f"Telephones 1 to {count} are")


def greeting(arguments):
    phones, first = arguments.phones, pc_setup.FIRST_NUMBER
    if arguments.server:
        text = (f"{telephones(phones)} registered as {arguments.number}. Try:\n"
                "  1 lift\n  1 dial NUMBER#\n  1 hang\n")
    elif phones == 1:
        text = f"Telephone 1 is registered as {first}. Try:\n  1 lift\n  1 dial *01\n  1 hang\n"
    else:
        numbers = (f"Telephone 1 is registered as {first}, and telephone 2 as {first + 1}"
                   if phones == 2 else
                   f"{telephones(phones)} registered as {first} to {first + phones - 1}")
        text = f"{numbers}. Try:\n  1 lift\n  1 dial {first + 1}#\n  2 lift\n  1 hang\n"
    if arguments.pstn:
        text += "  pstn ring 5551234\n"
    return text + "Type help for all commands, and quit to end."


def run(adapter, arguments):
    phones, private = arguments.phones, not arguments.server
    password = None if private else provider_password()
    address = own_address(arguments.server or PRIVATE_SERVER[0])
    programs = adapter.build(["kamailio"] if private else []) / "bin"

    this_run = {"LIVELINE": int(arguments.pstn),
                "SIP_LOCAL_PORT": adapter.sip_port(address, programs)}
    if private:
        server = f"{PRIVATE_SERVER[0]}:{adapter.private_server_port([this_run['SIP_LOCAL_PORT']])}"
        passwords = {pc_setup.FIRST_NUMBER + line: secrets.token_hex(8) for line in range(phones)}
        this_run |= pc_setup.own_numbers(server, passwords)
    else:
        server = arguments.server
        this_run |= pc_setup.shared_number(server, arguments.number,
                                           arguments.login or arguments.number, password, phones)
    adapter.switch_on(this_run)
    if private:
        start_kamailio(adapter, server, passwords)
    board = adapter.start("ataboard", [programs / "ataboard", address], stdin=subprocess.PIPE,
                          stdout=None)
    adapter.start("atamedia", [programs / "atamedia"])
    adapter.wait_for_socket("dev/gpio", "ataboard")
    adapter.start("atactl", [programs / "atactl"])
    adapter.wait_for_socket(f"tmp/.ippui{phones - 1}", "atactl")
    adapter.wait_for_socket("tmp/mg1", "atamedia")
    adapter.start("sipua", [programs / "sipua", "--syscfg"])
    adapter.wait_registered(server, phones)
    time.sleep(1)  # sipua reaches the media process a second after its start

    print(greeting(arguments), flush=True)
    threading.Thread(target=pass_input_on, args=[board], daemon=True).start()
    while board.poll() is None:
        time.sleep(0.1)
        adapter.check()
        adapter.say_what_atamedia_cannot_use()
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
