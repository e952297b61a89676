"""./run, as a user meets it."""

import contextlib
import fcntl
import os
import pathlib
import signal
import subprocess
import termios

import pytest

from harness.adapter import VOICES, Console, pc_setup
from harness.audio import Handset, write_wav
from harness.kamailio import Kamailio
from harness.sandbox import BUILD, PATIENCE, SOURCE
from harness.sip import Peer

READY = "Type help for all commands, and quit to end."


def start(sandbox, *arguments, **env):
    """The folder is deeper than a socket path may be long."""
    env |= {"ATA_BUILD": str(BUILD), "ATA_STATE": str(state(sandbox))}
    program = sandbox.spawn([SOURCE / "run", *arguments], env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    program.may_exit = True
    return Console(program)


class StateFolder:
    """The adapter's folder, as harness.audio needs it."""

    def __init__(self, sandbox):
        self.root = state(sandbox)

    def path(self, built_in):
        return self.root / built_in.lstrip("/")


def state(sandbox):
    return sandbox.path("/" + "deep" * 30)


def processes(sandbox):
    """The command lines of those that run in the adapter's folder, by process id."""
    found = {}
    for entry in pathlib.Path("/proc").glob("[0-9]*"):
        try:
            if (entry / "cwd").readlink().is_relative_to(state(sandbox)):
                found[int(entry.name)] = (entry / "cmdline").read_text()
        except OSError:
            pass
    return found


def finish(run, *commands):
    """Ends the input, and returns the exit status and the rest of the output."""
    script = "".join(f"{command}\n" for command in commands).encode()
    output, _ = run.program.process.communicate(script, timeout=3 * PATIENCE)
    return run.program.process.returncode, output.decode().splitlines()


def test_a_call_from_piped_commands(sandbox):
    status, lines = finish(start(sandbox), "1 lift", "1 dial 102#", "wait 3", "2 lift", "1 hang",
                           "1 lfit")
    said = lines[lines.index(READY) + 1:]
    assert [line for line in said if line.startswith("1:")] == [
        "1: dial tone", "1: ring-back tone", "1: connected"]
    assert [line for line in said if line.startswith("2:")] == [
        "2: ringing", '2: caller 101 "Alice"', "2: connected", "2: busy tone"]
    assert "Not understood: 1 lfit" in said and "  wait 2, help, quit" in said
    assert (status, processes(sandbox)) == (0, {})


def test_saved_settings_last_into_the_next_run_of_either_edition(sandbox):
    assert "2: confirmation tone" in finish(start(sandbox), "2 lift", "2 dial *77555#", "wait 1",
                                            "quit")[1]
    run = start(sandbox, "--pstn")
    run.expect(READY)
    run.do("1 lift", "1: on the PSTN line")
    run.do("1 dial 102#", "1: busy tone")
    assert "2: ringing" not in run.transcript
    assert finish(run, "quit")[0] == 0


@pytest.mark.parametrize("victim", ["run", "atactl", "sipua"])
def test_ctrl_c_or_a_program_that_dies_stops_them_all(sandbox, victim):
    run = start(sandbox)
    run.expect(READY)
    running = processes(sandbox)
    assert len(running) >= 5
    if victim == "run":
        run.program.process.send_signal(signal.SIGINT)
    else:
        [pid] = [pid for pid, line in running.items() if f"/{victim}\0" in line]
        os.kill(pid, signal.SIGKILL)
    assert run.program.wait_exit() != 0
    assert processes(sandbox) == {}
    assert run.program.log() == ("" if victim == "run" else
                                 f"{victim} has stopped; see {state(sandbox)}/log/{victim}.log\n")


def test_ports_in_use_give_way_for_this_run_only(sandbox):
    sandbox.udp("", 5060)
    sandbox.udp("", 5070)
    run = start(sandbox)
    run.expect(READY)
    assert run.program.log() == (
        "UDP port 5060 is in use, so the adapter's SIP port is 5062 for this run\n"
        "UDP port 5070 is in use, so the private SIP server takes port 5072 for this run\n")
    live = pc_setup.read_settings(state(sandbox) / "var/run/syscfg")
    assert (live["SIP_LOCAL_PORT"], live["SIP_CONTACT1_SERVER"]) == ("5062", "127.0.0.1:5072")
    run.do("1 lift", "1: dial tone")
    run.do("1 dial 102#", "2: ringing")
    run.do("1 hang", "2: stops ringing")
    assert "2: confirmation tone" in finish(run, "2 lift", "2 dial *77555#", "wait 1", "quit")[1]
    saved = pc_setup.read_settings(state(sandbox) / "etc/syscfg")
    assert (saved["SIP_LOCAL_PORT"], saved["SIP_CONTACT1_FORWARD_NUMBER"]) == ("5060", "555")


def test_a_saved_port_in_use_ends_the_run_with_the_commands_that_change_it(sandbox):
    (state(sandbox) / "etc").mkdir(parents=True)
    (state(sandbox) / "etc/syscfg").write_text("SIP_LOCAL_PORT=5080\n")
    sandbox.udp("", 5080)
    run = start(sandbox)
    assert finish(run) == (1, [])
    syscfg = f"ATA_ROOT={state(sandbox)} {BUILD}/bin/syscfg"
    assert run.program.log().splitlines() == [
        f"UDP port 5080 is in use; see {state(sandbox)}/log/sipua.log",
        "It is the adapter's SIP port, the saved setting SIP_LOCAL_PORT. To give it another, such "
        "as 5082, run:",
        f"  {syscfg} set SIP_LOCAL_PORT 5082", f"  {syscfg} save"]

    for command in run.program.log().splitlines()[-2:]:
        subprocess.run(command, shell=True, cwd="/", check=True)
    run = start(sandbox)
    run.expect(READY)
    assert pc_setup.read_settings(state(sandbox) / "var/run/syscfg")["SIP_LOCAL_PORT"] == "5082"
    assert finish(run, "quit")[0] == 0


def test_an_own_provider(sandbox):
    provider = Kamailio(sandbox, {"me": "s3cret"}, port=5090)
    options = ("--server", provider.address, "--number", "4711", "--login", "me")
    run = start(sandbox, *options, "--phones", "3", SIP_PASSWORD="s3cret")
    run.expect("Telephones 1 to 3 are registered as 4711. Try:", READY)
    provider.wait_registered("4711")
    assert not any("s3cret" in line or "kamailio" in line for line in processes(sandbox).values())
    run.do("1 lift", "1: dial tone")
    run.do("1 dial 4711#", "2: ringing")  # one line of those that share the number
    run.do("3 lift", "3: dial tone")
    assert finish(run)[0] == 0
    assert not any(b"s3cret" in path.read_bytes() for path in state(sandbox).rglob("*")
                   if path.is_file())

    run = start(sandbox, *options, SIP_PASSWORD="wrong")
    assert finish(run) == (1, [])
    assert run.program.log() == (f"Registration at {provider.address} failed: the server refused "
                                 f"it with 401 Unauthorized; see {state(sandbox)}/log/sipua.log\n")


@pytest.mark.parametrize("refusal, answer", [
    (None, "the server never answered"),
    (403, "the server refused it with 403 Forbidden"),
    (401, "the server never answered"),  # it challenges, and then falls silent
])
def test_a_provider_that_does_not_register_the_number(sandbox, refusal, answer):
    provider = Peer(sandbox, port=5090)
    run = start(sandbox, "--server", provider.address, "--number", "4711", SIP_PASSWORD="s3cret")
    request = provider.expect("REGISTER")
    if refusal == 403:
        provider.reply(request, 403, reason="Forbidden")
    elif refusal == 401:
        provider.reply(request, 401, {"WWW-Authenticate": 'Digest realm="r", nonce="n"'},
                       reason="Unauthorized")
        assert "Authorization" in provider.expect("REGISTER")
    assert finish(run) == (1, [])
    assert run.program.log() == (f"Registration at {provider.address} failed: {answer}; "
                                 f"see {state(sandbox)}/log/sipua.log\n")


def test_wav_files_that_atamedia_cannot_use_are_named_on_the_console(sandbox):
    audio = state(sandbox) / "var/run/audio"
    audio.mkdir(parents=True)
    write_wav(audio / "0.in.wav", [0] * 800, rate=16000)
    (audio / "1.out.wav").mkdir()
    run = start(sandbox)
    run.expect(READY)
    run.do("1 lift", "1: dial tone")
    run.do("1 dial 102#", "2: ringing")
    run.do("2 lift", "2: connected")
    for said in (f"Telephone 1 says nothing: {audio}/0.in.wav must be a WAV file of 8 kHz, 16-bit "
                 "PCM, mono\n",
                 f"What telephone 2 hears cannot be recorded in {audio}/1.out.wav: "
                 "Is a directory\n"):
        run.program.wait_log(said)
    assert finish(run, "quit")[0] == 0
    assert run.program.log().count("Telephone 1 says nothing") == 1


@pytest.mark.parametrize("arguments, error", [
    (["--phones", "0"], "--phones takes 1 to 8 telephones, the most that the adapter has, not 0"),
    (["--phones", "9"], "--phones takes 1 to 8 telephones, the most that the adapter has, not 9"),
    (["--pstn", "--phones", "3"],
     "the edition with a PSTN line has two telephones: leave out --phones"),
])
def test_a_number_of_telephones_that_the_adapter_cannot_have(sandbox, arguments, error):
    run = start(sandbox, *arguments)
    assert finish(run) == (2, [])
    assert run.program.log().endswith(f"./run: error: {error}\n")


def test_three_telephones_and_an_attended_transfer(sandbox):
    run = start(sandbox, "--phones", "3")
    run.expect("Telephones 1 to 3 are registered as 101 to 103. Try:", READY)
    handsets = {port: Handset(StateFolder(sandbox), port - 1) for port in (1, 2, 3)}
    for port, handset in handsets.items():
        handset.say(VOICES[port - 1])
    run.do("1 lift", "1: dial tone")
    run.do("1 dial 102#", "2: ringing", '2: caller 101 "Alice"')
    run.do("2 lift", "2: connected", "1: connected")
    run.do("1 dial *52", "1: dial tone")
    run.do("1 dial 103#", "3: ringing", '3: caller 101 "Alice"')
    run.do("3 lift", "3: connected")
    handsets[1].wait_to_hear(VOICES[2])
    run.do("1 hang")
    for port, other in ((2, 3), (3, 2)):
        handsets[port].wait_to_hear(VOICES[other - 1])
    run.do("2 hang", "3: busy tone")
    assert finish(run, "quit")[0] == 0


@pytest.mark.parametrize("phones, greeting, command, lines", [
    (1, "Telephone 1 is registered as 101. Try:", "1 dial *01", ['1: hears "127.0.0.1"']),
    (8, "Telephones 1 to 8 are registered as 101 to 108. Try:", "1 dial 108#",
     ["8: ringing", '8: caller 101 "Alice"']),
])
def test_the_fewest_and_the_most_telephones(sandbox, phones, greeting, command, lines):
    run = start(sandbox, "--phones", str(phones))
    run.expect(greeting, READY)
    run.do("1 lift", "1: dial tone")
    run.do(command, *lines)
    assert finish(run, "quit")[0] == 0


def test_missing_packages_are_named_on_the_terminal_before_sudo_asks(sandbox):
    """As a user, with a terminal: kamailio is missing, and sudo is refused."""
    fakes = {"dpkg-query": '[ "$3" = kamailio ] || echo "installed "',
             "sudo": "printf '[sudo] password for you: ' >/dev/tty; exit 1"}
    for name, script in fakes.items():
        sandbox.write(f"/fakes/{name}", f"#!/bin/sh\n{script}\n").chmod(0o755)
    terminal, their_end = os.openpty()
    env = {"PATH": f"{sandbox.path('/fakes')}:{os.environ['PATH']}",
           "ATA_STATE": str(state(sandbox))}
    with os.fdopen(terminal, "rb", buffering=0) as output:
        program = sandbox.spawn(
            ["env", "-u", "ATA_BUILD", "unshare", "--user", "--map-user=1000", "--map-group=1000",
             SOURCE / "run"], env, name="run", stdin=their_end, stdout=their_end, stderr=their_end,
            preexec_fn=lambda: fcntl.ioctl(their_end, termios.TIOCSCTTY, 0))
        os.close(their_end)
        program.may_exit = True
        said = b""
        with contextlib.suppress(OSError):  # the end of the terminal
            while data := output.read(4096):
                said += data
    assert program.wait_exit() == 1
    missing = ("These packages are missing: kamailio. Installing them needs root, so sudo may ask "
               "for your password.")
    assert said.decode().splitlines() == [
        "Building ...", missing,
        f"[sudo] password for you: The build failed; see {state(sandbox)}/log/build.log"]
    assert (state(sandbox) / "log/build.log").read_text() == missing + "\n"
