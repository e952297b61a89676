"""The configuration store, through the syscfg command."""

import concurrent.futures
import itertools
import signal
import stat

import pytest

from harness.sandbox import BUILD, EMULATOR


def test_settings_go_from_factory_to_live_to_saved_and_back(sandbox):
    sandbox.configure({"MODEL": "4fxs", "TZ": "GMT+8"})
    for key, value in {"TZ": "a=b", "EMPTY": "", "@eth0_ip": "10.0.0.1"}.items():
        sandbox.syscfg("set", key, value)
    assert sandbox.syscfg("get", "MODEL").stdout == "4fxs\n"
    assert sandbox.syscfg("get", "EMPTY").stdout == "\n"
    assert sandbox.syscfg("get", "ABSENT", check=False).returncode == 1

    sandbox.syscfg("save")
    sandbox.syscfg("set", "TZ", "not saved")
    for file in ("/etc/syscfg", "/var/run/syscfg"):
        assert stat.S_IMODE(sandbox.path(file).stat().st_mode) == 0o600
    sandbox.path("/var/run/syscfg").unlink()  # as a restart of the board does
    assert sandbox.syscfg("list").stdout == "EMPTY=\nMODEL=4fxs\nTZ=a=b\n"

    sandbox.syscfg("set", "@eth0_ip", "10.0.0.2")
    sandbox.syscfg("reset")
    assert sandbox.syscfg("list").stdout == "@eth0_ip=10.0.0.2\nMODEL=4fxs\nTZ=GMT+8\n"
    sandbox.path("/var/run/syscfg").unlink()
    assert sandbox.syscfg("list").stdout == "MODEL=4fxs\nTZ=GMT+8\n"


def test_a_password_comes_from_standard_input_and_is_not_listed(sandbox):
    sandbox.syscfg("set", "SIP_CONTACT0_PASSWD_2", "-", input="s3cret\n")
    sandbox.syscfg("set", "SIP_FAST_KEY", "00112233445566778899aabbccddeeff")
    sandbox.syscfg("set", "FUNC_KEY", "1")
    assert sandbox.syscfg("get", "SIP_CONTACT0_PASSWD_2").stdout == "s3cret\n"
    assert sandbox.syscfg("list").stdout == \
        "FUNC_KEY=1\nSIP_CONTACT0_PASSWD_2=********\nSIP_FAST_KEY=********\n"


def test_a_line_break_cannot_smuggle_in_a_setting(sandbox):
    for key, value in (("A", "1\nB=2"), ("A\nB", "2"), ("B=2", "3")):
        refused = sandbox.syscfg("set", key, value, check=False)
        assert refused.returncode == 1 and "refused" in refused.stderr
    assert sandbox.syscfg("list").stdout == ""


def test_writers_at_the_same_time_lose_nothing(sandbox):
    keys = [f"KEY{n:02}" for n in range(32)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(lambda key: sandbox.syscfg("set", key, "1"), keys))
    assert sandbox.syscfg("list").stdout.split() == [f"{key}=1" for key in keys]


@pytest.mark.parametrize("file, command", [("/etc/syscfg", ["save"]),
                                           ("/var/run/syscfg", ["set", "B", "new"])])
def test_a_writer_that_is_killed_leaves_the_old_file_or_the_new(sandbox, file, command):
    """strace kills it as it enters a system call that changes a file: each of them in turn."""
    old, new = "A=1\nB=old\n", "A=1\nB=new\n"
    left = set()
    for calls in ("/write", "/truncate", "/sync", "/rename", "/link"):
        for nth in itertools.count(1):
            sandbox.write("/var/run/syscfg", new)
            path = sandbox.write(file, old)
            status = sandbox.spawn(
                ["strace", f"--inject={calls}:signal=KILL:when={nth}", *EMULATOR,
                 BUILD / "bin/syscfg", *command],
                {"ASAN_OPTIONS": "detect_leaks=0"}).wait_exit()  # the checker cannot be traced
            if status != -signal.SIGKILL:
                break
            left.add(path.read_text())
        # Neither the lock nor the draft of one that was killed is in the way of the next.
        assert (status, path.read_text()) == (0, new)
    assert left - {new} == {old}
