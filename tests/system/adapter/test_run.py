"""./run, as a user meets it."""

import os
import pathlib
import signal
import subprocess

import pytest

from harness.adapter import Console
from harness.kamailio import Kamailio
from harness.sandbox import BUILD, PATIENCE, SOURCE

READY = "Type help for all commands, and quit to end."


def start(sandbox, *arguments, **env):
    """The folder is deeper than a socket path may be long."""
    env |= {"ATA_BUILD": str(BUILD), "ATA_STATE": str(state(sandbox))}
    program = sandbox.spawn([SOURCE / "run", *arguments], env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    program.may_exit = True
    return Console(program)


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


def test_a_port_in_use(sandbox):
    sandbox.udp("", 5060)
    run = start(sandbox)
    assert finish(run) == (1, [])
    assert run.program.log() == f"UDP port 5060 is in use; see {state(sandbox)}/log/sipua.log\n"


def test_an_own_provider(sandbox):
    provider = Kamailio(sandbox, {"me": "s3cret"}, port=5090)
    options = ("--server", provider.address, "--number", "4711", "--login", "me")
    run = start(sandbox, *options, SIP_PASSWORD="s3cret")
    run.expect(READY)
    provider.wait_registered("4711")
    assert not any("s3cret" in line or "kamailio" in line for line in processes(sandbox).values())
    run.do("1 lift", "1: dial tone")
    run.do("1 dial 4711#", "2: ringing")
    assert finish(run)[0] == 0
    assert not any(b"s3cret" in path.read_bytes() for path in state(sandbox).rglob("*")
                   if path.is_file())

    run = start(sandbox, *options, SIP_PASSWORD="wrong")
    assert finish(run) == (1, [])
    assert run.program.log() == (f"Registration at {provider.address} failed; "
                                 f"see {state(sandbox)}/log/sipua.log\n")
